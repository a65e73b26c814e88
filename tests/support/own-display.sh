#!/usr/bin/env bash
# own-display.sh CMD [ARG...]: runs CMD on an X display of its own, made as the test run's shared
# display is (Xvfb 1920x1080x24 with openbox), and ends that display when CMD ends. A test that
# shows windows, takes the focus, types or clicks through the X server, lists the display's windows
# or changes its screen needs the display to itself; on a display of its own it needs no lock on
# the shared one and runs beside other such tests. Exits with CMD's status.
set -uo pipefail

log() { printf '[own-display] %s\n' "$*" >&2; }

xvfb_pid=
openbox_pid=
test_pid=
folder=$(mktemp -d "${TMPDIR:-/tmp}/own-display.XXXXXX") || exit 1

stop_display() {
  local pid
  for pid in $openbox_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$folder"
}

# A signal to this script (CTest's time-out, Ctrl-C) goes on to the test, whose own handling ends
# what it started; the display goes once the test has ended.
forward() {
  [[ -n $test_pid ]] && kill -"$1" "$test_pid" 2>/dev/null
}
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP

# waits for a command to succeed, at most 30 s, while PID lives
wait_until() {
  local pid=$1 what=$2 i
  shift 2
  for ((i = 0; i < 300; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { log "$what ended before it was ready"; return 1; }
    sleep 0.1
  done
  log "$what was not ready after 30 s"
  return 1
}

fail() {
  [[ -f $folder/xvfb.log ]] && tail -n 20 "$folder/xvfb.log" >&2
  [[ -f $folder/openbox.log ]] && tail -n 20 "$folder/openbox.log" >&2
  stop_display
  exit 1
}

# Xvfb picks a free display number and writes it to the descriptor -displayfd names.
exec {fd}>"$folder/display"
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
exec {fd}>&-
wait_until "$xvfb_pid" Xvfb grep -q '^[0-9][0-9]*$' "$folder/display" || fail
DISPLAY=":$(head -n 1 "$folder/display")"
export DISPLAY
wait_until "$xvfb_pid" Xvfb xdpyinfo || fail

openbox --sm-disable >"$folder/openbox.log" 2>&1 </dev/null &
openbox_pid=$!
window_manager_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_until "$openbox_pid" openbox window_manager_running || fail

"$@" &
test_pid=$!
status=0
# A trapped signal interrupts wait: wait again until the test has ended.
while :; do
  wait "$test_pid"
  status=$?
  kill -0 "$test_pid" 2>/dev/null || break
done
stop_display
trap - TERM INT HUP
# A test ended by a signal is reported as such.
if ((status > 128)); then
  kill -s "$((status - 128))" $$ 2>/dev/null
fi
exit "$status"
