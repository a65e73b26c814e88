#!/usr/bin/env bash
# Makes the README's pictures in docs/screenshots/ from the real program: the main-road test walks
# the login page, the password popup, the board, the share menu, the share bar, the canvas view and
# the texts of the session on the board and in the bar against a hub of our own on the test display
# and network of scripts/test.sh, and saves what it saw there; the canvas view's screen test adds its
# right-click menu, the lost-hub test the login page that says why a session ended and the bar
# of a cast whose hub is away, and the window-on-screen test the board on a small screen, a dotted
# text that is no address and the popup of a session the hub ended.
#   scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ORBICASTER_SCREENSHOT_DIR=$PWD/docs/screenshots
export ORBICASTER_SCREENSHOT_DIR
mkdir -p "$ORBICASTER_SCREENSHOT_DIR"
# Only the four tests (and what they start) are built.
export ORBICASTER_BUILD_TARGETS="tst_mainroad tst_canvasviewscreens tst_hubloss tst_windowonscreen"
# shellcheck disable=SC2016 # expanded inside the test environment, where the build is known
scripts/test.sh --run bash -c '"$ORBICASTER_BUILD_DIR"/tests/application/tst_mainroad && "$ORBICASTER_BUILD_DIR"/tests/client/tst_canvasviewscreens && QTEST_FUNCTION_TIMEOUT=540000 "$ORBICASTER_BUILD_DIR"/tests/application/tst_hubloss passwordPopupGoesWithTheHub castEndsWhenTheHubIsGone && "$ORBICASTER_BUILD_DIR"/tests/application/tst_windowonscreen'
