#!/usr/bin/env bash
# own-network.sh [--own-broker] CMD [ARG...]: runs CMD in a network namespace of its own, made as
# the test run's is (loopback, and the veth pair with both test addresses), and exits with CMD's
# status. A test that takes the hub's fixed port 9001 or cuts the test link then runs beside other
# such tests instead of after them. The run's broker stays at its usual ports of 127.0.0.1 (through
# the run's bridges, see scripts/test-env.sh); --own-broker starts a broker of the test's own there
# instead, for a test that stops and starts it. The run's gateway is not reachable: its media go
# over the run's own test addresses, so the tests that use it stay in the run's namespace.
set -uo pipefail

if [[ ${_ORBICASTER_IN_OWN_NETWORK:-0} != 1 ]]; then
  # unshare without --fork: this process (the one CTest started and times) enters the namespace.
  _ORBICASTER_IN_OWN_NETWORK=1 exec unshare --net -- bash "${BASH_SOURCE[0]}" "$@"
fi
unset _ORBICASTER_IN_OWN_NETWORK

ORBICASTER_LOG_TAG=own-network
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
# shellcheck source=scripts/test-env.sh
source "$ORBICASTER_ROOT/scripts/test-env.sh"

own_broker=0
if [[ ${1:-} == --own-broker ]]; then
  own_broker=1
  shift
fi
(($#)) || die "usage: own-network.sh [--own-broker] CMD [ARG...]"

folder=$(mktemp -d "${TMPDIR:-/tmp}/own-network.XXXXXX") || exit 1
ORBICASTER_SERVER_LOG_DIR=$folder/servers
mkdir -p "$ORBICASTER_SERVER_LOG_DIR"

# shellcheck disable=SC2317 # called by the EXIT trap and by run_wrapped
clean_up() {
  stop_servers
  if ((own_broker)); then stop_stray_epmd "$folder/rabbitmq"; fi
  rm -rf "$folder"
}
# A set-up that fails (die) leaves nothing behind either.
trap clean_up EXIT

# Until the test runs, a signal ends this script, and what it started with it.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

setup_test_network
if ((own_broker)); then
  start_rabbitmq "$folder/rabbitmq"
  wait_for_rabbitmq
else
  start_broker_forwarders
fi

run_wrapped clean_up "$@"
