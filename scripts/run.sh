#!/usr/bin/env bash
# Installs the packages, builds the program (only it: the tests are built by
# scripts/test.sh), and starts Orbicaster with the given arguments:
#   scripts/run.sh [-m ALIAS] [LAUNCH-LINK]
# On a desktop (DISPLAY or WAYLAND_DISPLAY set) the program opens there. Without
# a display, it runs on a virtual Xvfb display with the openbox window manager,
# both stopped when the program ends; the script says which display that is and
# how to take a screenshot of it.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ORBICASTER_ROOT"

install_packages
# The program and the libraries it links; what it loads at run time beyond them (Qt's plugins and
# QML modules) comes from the system's packages.
build_project orbicaster

app=$ORBICASTER_BUILD_DIR/application/orbicaster
[[ -x $app ]] || die "$app was not built"

if ((EUID == 0)) && [[ -z ${QTWEBENGINE_DISABLE_SANDBOX:-} ]]; then
  # Chromium refuses to start as root with its sandbox on.
  log "running as root: web pages run without the Chromium sandbox"
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$app" "$@"
fi

ORBICASTER_SERVER_LOG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orbicaster-display.XXXXXX")
APP_PID=

# shellcheck disable=SC2317 # called by the traps
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  if [[ -n $APP_PID ]] && kill -0 "$APP_PID" 2>/dev/null; then
    kill -TERM "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
  fi
  stop_servers
  rm -rf "$ORBICASTER_SERVER_LOG_DIR"
  exit "$status"
}
trap cleanup EXIT
# While the program runs, a signal to this script ends the program first.
# shellcheck disable=SC2317
forward_signal() { [[ -n $APP_PID ]] && kill -TERM "$APP_PID" 2>/dev/null || exit 130; }
trap forward_signal INT TERM HUP

unset XAUTHORITY
start_xvfb 1920x1080x24
start_openbox
log "no display set: the program runs on a virtual display of its own, DISPLAY=$DISPLAY" \
  "(Xvfb, 1920x1080, with openbox), which ends with it"
log "to see the window, take a screenshot from another shell: DISPLAY=$DISPLAY scrot shot.png"

"$app" "$@" &
APP_PID=$!
# A trapped signal interrupts wait: keep waiting until the program has ended,
# then take its exit status (bash keeps it for a reaped background job).
while kill -0 "$APP_PID" 2>/dev/null; do
  wait "$APP_PID" || true
done
status=0
wait "$APP_PID" || status=$?
APP_PID=
exit "$status"
