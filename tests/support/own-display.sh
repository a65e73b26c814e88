#!/usr/bin/env bash
# own-display.sh CMD [ARG...]: runs CMD on an X display of its own, made as the test run's shared
# display is (Xvfb 1920x1080x24 with openbox, scripts/lib.sh), and ends that display when CMD ends.
# A test that shows windows, takes the focus, types or clicks through the X server, lists the
# display's windows or changes its screen needs the display to itself; on a display of its own it
# needs no lock on the shared one and runs beside other such tests. Exits with CMD's status.
set -uo pipefail

ORBICASTER_LOG_TAG=own-display
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

(($#)) || die "usage: own-display.sh CMD [ARG...]"
folder=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exit 1
ORBICASTER_SERVER_LOG_DIR=$folder

# shellcheck disable=SC2317 # called by the EXIT trap and by run_wrapped
clean_up() {
  stop_servers 2>/dev/null
  rm -rf "$folder"
}
# A display that fails to start (die) leaves nothing behind either.
trap clean_up EXIT

# Until the test runs, a signal ends this script, and what it started with it.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

start_xvfb 1920x1080x24
start_openbox

run_wrapped clean_up "$@"
