#!/usr/bin/env bash
# Repeats each session-recovery case of tests/client/tst_sessionrecovery.cpp and prints how many
# runs of each survived, a line per case ("link-down 10/10"). The cases cut the test link and
# restart the test broker, so it runs only inside the test environment:
#
#   ORBICASTER_SKIP_INSTALL=1 scripts/bench.sh recovery [RUNS]
#
# RUNS defaults to 10. A run is the whole test function, every data row of it (the link-down case
# has two: the heartbeat lost in the cut, and the cut just after a heartbeat). The output of a
# failed run goes to standard error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
build=${ORBICASTER_BUILD_DIR:-$root/build}
test=$build/tests/client/tst_sessionrecovery
runs=${1:-10}

[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "recovery.sh: RUNS must be a positive number" >&2; exit 2; }
[[ -n ${ORBICASTER_TEST_ADDRESS_A:-} && -n ${ORBICASTER_TEST_RABBITMQCTL:-} ]] \
  || { echo "recovery.sh: run it inside the test environment (scripts/test.sh --run)" >&2; exit 2; }
[[ -x $test ]] || { echo "recovery.sh: $test is not built" >&2; exit 2; }

status=0
for entry in link-down:linkDownDuringCast broker-restart:brokerRestartDuringSession; do
  name=${entry%%:*}
  test_function=${entry#*:}
  survived=0
  for ((i = 1; i <= runs; i++)); do
    # A run that hangs counts as lost. The link comes back on its own; the broker is started
    # again here in case the run died while it was stopped (harmless when it runs).
    if output=$(timeout --kill-after=30 600 "$test" "$test_function" 2>&1); then
      survived=$((survived + 1))
    else
      status=1
      printf '%s run %d failed:\n%s\n' "$name" "$i" "$output" >&2
      "$ORBICASTER_TEST_RABBITMQCTL" -q start_app >&2 || true
    fi
  done
  echo "$name $survived/$runs"
done
exit "$status"
