#!/usr/bin/env bash
# Restarts the test gateway for a test (the gateway loses every session and room): ends the
# running gateway, waits until run-janus.sh has started a new one and its WebSocket port answers.
#   restart-janus.sh CONFIG_DIR
set -euo pipefail
config=$1
old=$(cat "$config/janus.pid")
kill -TERM "$old"
for ((i = 0; i < 200; i++)); do
  new=$(cat "$config/janus.pid" 2>/dev/null || true)
  if [[ -n $new && $new != "$old" ]] && (exec 3<>/dev/tcp/127.0.0.1/8188) 2>/dev/null; then
    exit 0
  fi
  sleep 0.05
done
echo "the gateway did not come back" >&2
exit 1
