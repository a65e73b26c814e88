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
test_pid=

clean_up() {
  stop_servers 2>/dev/null
  rm -rf "$folder"
}
# A display that fails to start (die) leaves nothing behind either.
trap clean_up EXIT

# A signal to this script (CTest's time-out, Ctrl-C) goes on to the test, whose own handling ends
# what it started; the display goes once the test has ended.
forward() {
  [[ -n $test_pid ]] && kill -"$1" "$test_pid" 2>/dev/null
}
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP

start_xvfb 1920x1080x24
start_openbox

"$@" &
test_pid=$!
status=0
# A trapped signal interrupts wait: wait again until the test has ended.
while :; do
  wait "$test_pid"
  status=$?
  kill -0 "$test_pid" 2>/dev/null || break
done
trap - TERM INT HUP EXIT
clean_up
# A test ended by a signal is reported as such.
if ((status > 128)); then
  kill -s "$((status - 128))" $$ 2>/dev/null
fi
exit "$status"
