#!/usr/bin/env bash
# Builds one benchmark and runs it inside the test environment of scripts/test.sh (its network
# namespace, test servers and display), as README.md's development notes describe each one:
#
#   scripts/bench.sh NAME [ARGS...]
#
# NAME is webrtc, capture, session, startup, casting, canvas, restart or cut (build/bench/orbicaster-NAME-bench,
# in the plain product build, where only it and what it needs are built), hub-churn
# (bench/hub_churn.sh over orbicaster-hub-churn-bench, in the same build), or recovery
# (bench/recovery.sh, over the test build's tst_sessionrecovery). ARGS go to the benchmark.
# The knobs of scripts/test.sh apply (ORBICASTER_SKIP_INSTALL=1, ORBICASTER_BUILD_JOBS, ...).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

usage() {
  echo "usage: scripts/bench.sh webrtc|capture|session|startup|casting|canvas|restart|cut|hub-churn|recovery [ARGS...]" >&2
  exit 2
}

(($#)) || usage
name=$1
shift
case $name in
  recovery)
    export ORBICASTER_BUILD_TARGETS=tst_sessionrecovery
    exec "$root/scripts/test.sh" --run "$root/bench/recovery.sh" "$@"
    ;;
  hub-churn)
    export ORBICASTER_SANITIZE=0 ORBICASTER_BUILD_TARGETS=orbicaster-hub-churn-bench
    exec "$root/scripts/test.sh" --run "$root/bench/hub_churn.sh" "$@"
    ;;
  webrtc | capture | session | startup | casting | canvas | restart | cut)
    export ORBICASTER_SANITIZE=0 ORBICASTER_BUILD_TARGETS=orbicaster-$name-bench
    exec "$root/scripts/test.sh" --run "${ORBICASTER_BUILD_DIR:-$root/build}/bench/orbicaster-$name-bench" "$@"
    ;;
  *) usage ;;
esac
