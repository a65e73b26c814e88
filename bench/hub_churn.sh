#!/usr/bin/env bash
# Laptops that keep visiting the hub role and leaving (cast withdrawn, peer connection and socket
# closed), one at a time and each under a new identifier, each casting until the hub made its
# device and opening the hub's canvas view (through the hub's relay to the test gateway): prints
# the hub process's threads and resident memory before the first visit, every 20 visits and after
# a minute's rest. It needs the test network, broker and gateway, so it runs only inside the test
# environment:
#
#   ORBICASTER_SKIP_INSTALL=1 scripts/bench.sh hub-churn [CYCLES]
#
# CYCLES defaults to 200. Further arguments go to the program (--every K; --no-cast: visitors that
# cast nothing and leave without a word; --no-view: visitors that open no canvas view; --ice-never:
# visitors whose offer is answered but whose ICE never connects).
# scripts/bench.sh builds the program in the plain build, build/; ORBICASTER_BUILD_DIR names
# another build that has it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
build=${ORBICASTER_BUILD_DIR:-$root/build}
bench=$build/bench/orbicaster-hub-churn-bench
cycles=${1:-200}
(($#)) && shift

[[ $cycles =~ ^[1-9][0-9]*$ ]] || { echo "hub_churn.sh: CYCLES must be a positive number" >&2; exit 2; }
[[ -n ${ORBICASTER_TEST_ADDRESS_A:-} ]] \
  || { echo "hub_churn.sh: run it inside the test environment (scripts/test.sh --run)" >&2; exit 2; }
[[ -x $bench ]] || { echo "hub_churn.sh: $bench is not built" >&2; exit 2; }

exec "$bench" --cycles "$cycles" "$@"
