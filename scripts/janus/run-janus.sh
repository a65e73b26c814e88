#!/usr/bin/env bash
# Keeps the test gateway running: starts it, and starts it again whenever it ends (a test that
# restarts the gateway only ends it, see restart-janus.sh). The gateway's own pid is in
# CONFIG_DIR/janus.pid while it runs. scripts/test.sh stops this script's whole process group.
#   run-janus.sh CONFIG_DIR LOG_FILE
set -uo pipefail
config=$1 log=$2
quick_exits=0
while true; do
  started=$SECONDS
  janus -F "$config" -C "$config/janus.jcfg" -o -L "$log" </dev/null &
  echo $! >"$config/janus.pid"
  wait $!
  rm -f "$config/janus.pid"
  # A gateway that cannot start (a broken configuration) is not restarted for ever.
  if ((SECONDS - started < 2)); then
    ((++quick_exits < 5)) || { echo "the gateway keeps exiting at start" >&2; exit 1; }
  else
    quick_exits=0
  fi
  sleep 0.2
done
