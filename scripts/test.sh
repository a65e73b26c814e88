#!/usr/bin/env bash
# Installs the packages, builds, and runs the whole test suite with CTest inside
# a private network namespace of its own (loopback plus one veth pair with the
# test addresses), with its own Xvfb display, window manager and servers, and a
# throw-away HOME. Nothing a test does can reach another machine.
#
#   scripts/test.sh [CTEST ARGS...]     e.g. scripts/test.sh -R settings -V
#   scripts/test.sh --run CMD [ARG...]  run CMD instead of ctest in the same
#                                       environment (e.g. --run bash)
#
# The tests run on a build of their own, build-sanitize/ (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets): any
# sanitizer report, in a test or in a program a test started, fails the run.
# ORBICASTER_SANITIZE=0 uses the plain product build, build/, instead (the one
# scripts/run.sh builds; the benchmarks are built there only, see scripts/bench.sh).
# Before the run, everything CTest runs is built: the program, the tests and
# the fuzz targets; the benchmarks are not.
#
# Knobs (environment): ORBICASTER_SKIP_INSTALL=1, ORBICASTER_SANITIZE=0, ORBICASTER_BUILD_DIR,
# ORBICASTER_BUILD_JOBS (parallel build jobs, default: the number of cores),
# ORBICASTER_BUILD_TARGETS (the CMake targets to build instead, space-separated; for --run),
# ORBICASTER_TEST_JOBS (tests run at once, default: the number of cores and one more),
# ORBICASTER_TEST_TIMEOUT (default seconds per test, 600),
# ORBICASTER_TEST_TIME_LIMIT (seconds for the whole ctest run, 3000),
# ORBICASTER_KEEP_TEST_TMP=1 (keep the throw-away folder for inspection).
set -euo pipefail
requested_build_dir=${ORBICASTER_BUILD_DIR:-}
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/test-env.sh
source "$ORBICASTER_ROOT/scripts/test-env.sh"
cd "$ORBICASTER_ROOT"

if [[ ${ORBICASTER_SANITIZE:-1} != 0 ]]; then
  ORBICASTER_BUILD_DIR=${requested_build_dir:-$ORBICASTER_ROOT/build-sanitize}
  ORBICASTER_CONFIGURE_ARGS=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    -DORBICASTER_SANITIZE=ON -DORBICASTER_FUZZ=ON -DORBICASTER_BUILD_BENCH=OFF -DORBICASTER_WERROR=ON)
fi
# Commands given to --run find the build here.
export ORBICASTER_BUILD_DIR

# ---------------------------------------------------------------------------
# Outside the namespace: prepare, then run this script again inside one.

if [[ ${_ORBICASTER_IN_TEST_NAMESPACE:-0} != 1 ]]; then
  ORBICASTER_LOG_TAG="test"
  install_packages
  read -ra build_targets <<<"${ORBICASTER_BUILD_TARGETS:-}"
  build_project "${build_targets[@]}"

  # A PID namespace as well, when the kernel allows it: when the script's
  # process (its init) ends, the kernel ends anything a test left behind.
  ns=(unshare --net --fork --kill-child=TERM)
  ((EUID == 0)) || ns+=(--map-root-user)
  if "${ns[@]}" --pid --mount-proc true 2>/dev/null; then
    ns+=(--pid --mount-proc)
  else
    log "no PID namespace available: relying on the cleanup trap alone"
  fi
  # In the background so that this shell can pass signals on; env gives the
  # job back the default SIGINT (so Ctrl-C still reaches the tests directly)
  # and <&0 its standard input (for --run).
  _ORBICASTER_IN_TEST_NAMESPACE=1 env --default-signal=INT \
    "${ns[@]}" -- bash "$ORBICASTER_ROOT/scripts/test.sh" "$@" <&0 &
  ns_pid=$!
  # unshare itself ignores SIGTERM and SIGINT: hand them to the script inside
  # (its only child), whose trap stops the run and the servers.
  # shellcheck disable=SC2317
  forward_signal() {
    local child children=()
    read -ra children 2>/dev/null <"/proc/$ns_pid/task/$ns_pid/children" || true
    for child in "${children[@]}"; do
      kill -TERM "$child" 2>/dev/null || true
    done
  }
  trap forward_signal INT TERM HUP
  while kill -0 "$ns_pid" 2>/dev/null; do
    wait "$ns_pid" || true
  done
  status=0
  wait "$ns_pid" || status=$?
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Inside the namespace.

ORBICASTER_LOG_TAG=test-ns
unset _ORBICASTER_IN_TEST_NAMESPACE

# Reports go to files that the run checks at its end, so that a report from a
# program a test started (whose exit status the test may not look at) still
# fails the run. Every report stops its process at once.
setup_sanitizers() {
  SANITIZER_REPORT_DIR=$ORBICASTER_TEST_TMP/sanitizer-reports
  mkdir -p "$SANITIZER_REPORT_DIR"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=0:check_initialization_order=1:log_path=$SANITIZER_REPORT_DIR/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$SANITIZER_REPORT_DIR/ubsan"
}

# Prints every sanitizer report of the run and fails when there is one.
check_sanitizer_reports() {
  [[ -n ${SANITIZER_REPORT_DIR:-} && -d $SANITIZER_REPORT_DIR ]] || return 0
  local reports=() report
  mapfile -t reports < <(find "$SANITIZER_REPORT_DIR" -type f -size +0 | sort)
  ((${#reports[@]})) || return 0
  for report in "${reports[@]}"; do
    log "sanitizer report $(basename "$report"):"
    cat "$report" >&2
  done
  log "error: ${#reports[@]} sanitizer report(s) in this run"
  return 1
}

setup_test_home() {
  ORBICASTER_TEST_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orbicaster-test.XXXXXX")
  export ORBICASTER_TEST_TMP
  export HOME=$ORBICASTER_TEST_TMP/home
  export XDG_CONFIG_HOME=$HOME/.config
  export XDG_DATA_HOME=$HOME/.local/share
  export XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$ORBICASTER_TEST_TMP/runtime
  export TMPDIR=$ORBICASTER_TEST_TMP/tmp
  ORBICASTER_SERVER_LOG_DIR=$ORBICASTER_TEST_TMP/servers
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" \
    "$ORBICASTER_SERVER_LOG_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  # Nothing of the user's desktop session leaks into the tests.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XAUTHORITY SESSION_MANAGER DISPLAY
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  export QT_QPA_PLATFORM=xcb
  setup_sanitizers
  # Chromium refuses to run as root with its sandbox on (CI runs as root).
  export QTWEBENGINE_DISABLE_SANDBOX=1
}

# ---------------------------------------------------------------------------
# Servers the tests rely on. Each one is a small start_NAME function built on
# start_server / wait_for_port / wait_for_cmd (scripts/lib.sh), started by
# start_test_servers and stopped by PID at exit. The test network and the broker
# are made by scripts/test-env.sh, which tests/support/own-network.sh uses too.

start_display() {
  start_xvfb 1920x1080x24
  start_openbox
}

# Janus: the video-room gateway, WebSocket only, on 127.0.0.1:8188, with a configuration of our
# own (scripts/janus/) whose ICE candidates are only on the test interface. run-janus.sh starts it
# again whenever it ends, so tests restart it with ORBICASTER_TEST_JANUS_RESTART.
janus_modules_except() { # FOLDER KEEP...: the installed modules of FOLDER other than KEEP, comma-separated
  local folder=$1 module name keep out=()
  shift
  for module in "$folder"/libjanus_*.so; do
    [[ -e $module ]] || continue
    name=$(basename "$module")
    for keep in "$@"; do [[ $name == "$keep" ]] && continue 2; done
    out+=("$name")
  done
  (IFS=,; printf '%s' "${out[*]}")
}

start_janus() {
  local base=$ORBICASTER_TEST_TMP/janus lib
  lib=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/janus
  [[ -d $lib/plugins ]] || die "Janus is not installed ($lib missing)"
  mkdir -p "$base/conf"
  sed -e "s|@CONFIG_DIR@|$base/conf|" -e "s|@LIB_DIR@|$lib|" -e "s|@ICE_INTERFACE@|$TEST_INTERFACE_A|" \
    -e "s|@PLUGINS_OFF@|$(janus_modules_except "$lib/plugins" libjanus_videoroom.so)|" \
    -e "s|@TRANSPORTS_OFF@|$(janus_modules_except "$lib/transports" libjanus_websockets.so)|" \
    -e "s|@LOGGERS_OFF@|$(janus_modules_except "$lib/loggers")|" \
    "$ORBICASTER_ROOT/scripts/janus/janus.jcfg" >"$base/conf/janus.jcfg"
  cp "$ORBICASTER_ROOT/scripts/janus/janus.transport.websockets.jcfg" \
    "$ORBICASTER_ROOT/scripts/janus/janus.plugin.videoroom.jcfg" "$base/conf/"
  start_server janus bash "$ORBICASTER_ROOT/scripts/janus/run-janus.sh" "$base/conf" "$base/janus.log"
  wait_for_port janus 127.0.0.1 8188 30
  export ORBICASTER_TEST_JANUS_ADDRESS=ws://127.0.0.1:8188
  export ORBICASTER_TEST_JANUS_RESTART="$ORBICASTER_ROOT/scripts/janus/restart-janus.sh $base/conf"
  log "Janus answers on $ORBICASTER_TEST_JANUS_ADDRESS (ICE on $TEST_INTERFACE_A)"
}

start_test_servers() {
  start_rabbitmq "$ORBICASTER_TEST_TMP/rabbitmq"
  start_janus
  start_display
  start_broker_bridges "$ORBICASTER_TEST_TMP/broker-bridges"
  wait_for_rabbitmq
}

# ---------------------------------------------------------------------------
# Processes that outlive their test. Every process a test starts ends with the test, however the
# test ends (tests/support/ChildProcess.h); one that does not goes on as if nothing happened, as a
# program of an aborted test once went on casting on the shared display and joined the hubs of the
# tests after it. A watcher looks for such processes while the tests run and once more at the end,
# stops them and names them; any of them fails the run.

STRAY_WATCHER_PID=
STRAY_REPORT=

# A pause without a child process (read times out on a pipe nobody writes to): a watcher stopped
# in the middle leaves no sleep behind to be taken for a stray.
pause() { read -rt "$1" <> <(:) || true; }

# find_strays ROOT...: "PID START COMMAND" for every live process of this run (it carries the
# run's ORBICASTER_TEST_TMP) that descends from none of the ROOTs. START tells a reused PID apart.
find_strays() {
  local -A parent=() start=() state=() root=()
  local stat pid rest fields ancestor depth found entry
  local marker="ORBICASTER_TEST_TMP=$ORBICASTER_TEST_TMP" environ=()
  # This look (a subshell when its output is read) is no stray either.
  for pid in "$@" "$BASHPID"; do root[$pid]=1; done
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    read -r rest 2>/dev/null <"$stat" || continue
    # After the command name, which may hold spaces and parentheses: state, ppid, ... starttime.
    rest=${rest##*) }
    read -ra fields <<<"$rest"
    state[$pid]=${fields[0]}
    parent[$pid]=${fields[1]}
    start[$pid]=${fields[19]}
  done
  for pid in "${!parent[@]}"; do
    if ((pid == $$)) || [[ ${state[$pid]} == Z ]]; then continue; fi
    ancestor=$pid
    for ((depth = 0; depth < 64; depth++)); do
      [[ -z ${root[$ancestor]:-} ]] || continue 2
      ancestor=${parent[$ancestor]:-0}
      ((ancestor > 0)) || break
    done
    environ=()
    mapfile -d '' -t environ 2>/dev/null <"/proc/$pid/environ" || continue
    found=0
    for entry in "${environ[@]}"; do
      [[ $entry == "$marker" ]] && { found=1; break; }
    done
    ((found)) || continue
    rest=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    # rabbitmqctl's own epmd is a known daemon, stopped at the end (stop_stray_epmd).
    [[ $rest == epmd* || $rest == */epmd* ]] && continue
    printf '%s %s %s\n' "$pid" "${start[$pid]}" "$rest"
  done
}

# Stops what find_strays names twice in a row, a few seconds apart (a process on its way out is
# given that long), and writes it into STRAY_REPORT.
stop_strays() { # SECONDS_APART ROOT...
  local apart=$1 pid start command
  shift
  local -A before=()
  while read -r pid start command; do before[$pid:$start]=1; done < <(find_strays "$@")
  ((${#before[@]})) || return 0
  pause "$apart"
  while read -r pid start command; do
    [[ -n ${before[$pid:$start]:-} ]] || continue
    kill -KILL "$pid" 2>/dev/null || continue
    log "error: pid $pid outlived the test that started it (stopped now): $command"
    printf 'pid %s: %s\n' "$pid" "$command" >>"$STRAY_REPORT"
  done < <(find_strays "$@")
}

start_stray_watcher() {
  STRAY_REPORT=$ORBICASTER_TEST_TMP/strays
  : >"$STRAY_REPORT"
  local roots=("$@" "${ORBICASTER_SERVER_PIDS[@]}")
  (
    trap - EXIT INT TERM HUP
    while :; do
      stop_strays 5 "$BASHPID" "${roots[@]}"
      pause 5
    done
  ) &
  STRAY_WATCHER_PID=$!
}

stop_stray_watcher() {
  [[ -n $STRAY_WATCHER_PID ]] || return 0
  kill "$STRAY_WATCHER_PID" 2>/dev/null || true
  wait "$STRAY_WATCHER_PID" 2>/dev/null || true
  STRAY_WATCHER_PID=
}

# Fails when a process outlived its test during the run; looks one last time first.
check_strays() {
  [[ -n $STRAY_REPORT ]] || return 0
  stop_strays 3 "${ORBICASTER_SERVER_PIDS[@]}"
  [[ -s $STRAY_REPORT ]] || return 0
  log "error: $(wc -l <"$STRAY_REPORT") process(es) outlived the tests that started them:"
  cat "$STRAY_REPORT" >&2
  return 1
}

# ---------------------------------------------------------------------------

RUN_PID=
ORBICASTER_TEST_TMP=
SANITIZER_REPORT_DIR=
FAILURE_SUMMARY=

# CI shows only the end of what a run printed, so the failed test functions
# and where they failed are repeated as the very last lines.
collect_failures() {
  local logs=("$ORBICASTER_BUILD_DIR"/Testing/Temporary/LastTest*.log)
  [[ -f ${logs[0]} ]] || return 0
  # One line a failure, with what was compared and where: CI may show no more than its end.
  FAILURE_SUMMARY=$(awk '
    /^(FAIL!|XPASS) / { if (line != "") print line; line = $0; next }
    line != "" && /^   / { sub(/^ +/, ""); line = line " | " $0; next }
    line != "" { print line; line = "" }
    END { if (line != "") print line }' "${logs[@]}" 2>/dev/null | cut -c1-700 | head -n 8)
}

# shellcheck disable=SC2317 # called by the traps
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  stop_stray_watcher
  if [[ -n $RUN_PID ]] && kill -0 "$RUN_PID" 2>/dev/null; then
    log "stopping the test run (pid $RUN_PID)"
    kill -TERM "$RUN_PID" 2>/dev/null
    local i
    for ((i = 0; i < 100; i++)); do kill -0 "$RUN_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$RUN_PID" 2>/dev/null
    wait "$RUN_PID" 2>/dev/null
  fi
  stop_servers
  [[ -z $ORBICASTER_TEST_TMP ]] || stop_stray_epmd "$ORBICASTER_TEST_TMP/rabbitmq"
  if [[ -n $ORBICASTER_TEST_TMP && -d $ORBICASTER_TEST_TMP ]]; then
    if [[ ${ORBICASTER_KEEP_TEST_TMP:-0} == 1 ]]; then
      log "kept $ORBICASTER_TEST_TMP"
    else
      rm -rf "$ORBICASTER_TEST_TMP"
    fi
  fi
  if [[ -n $FAILURE_SUMMARY ]]; then
    log "failed test functions:"
    printf '%s\n' "$FAILURE_SUMMARY"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

setup_test_network
setup_test_home
start_test_servers

status=0
if [[ ${1:-} == --run ]]; then
  shift
  (($#)) || die "--run needs a command"
  "$@" || status=$?
else
  # Many tests spend much of their time waiting (for a hub given up on, a session to come back, a
  # window to stand still): on two cores, two of them at a time left the cores idle a third of the
  # run. One test more than there are cores fills those waits.
  test_jobs=${ORBICASTER_TEST_JOBS:-$(($(nproc) + 1))}
  log "running ctest, $test_jobs tests at a time"
  # timeout puts ctest and its tests into a process group of their own and
  # ends that whole group when the run takes too long.
  timeout --kill-after=30 "${ORBICASTER_TEST_TIME_LIMIT:-3000}" \
    ctest --test-dir "$ORBICASTER_BUILD_DIR" --output-on-failure -j"$test_jobs" \
    --timeout "${ORBICASTER_TEST_TIMEOUT:-600}" "$@" &
  RUN_PID=$!
  start_stray_watcher "$RUN_PID"
  # A trapped signal interrupts wait; its trap then ends the run.
  wait "$RUN_PID" || status=$?
  RUN_PID=
  stop_stray_watcher
  ((status != 124)) || log "the test run exceeded ${ORBICASTER_TEST_TIME_LIMIT:-3000}s and was stopped"
  ((status == 0)) || collect_failures
  check_strays || status=1
fi
check_sanitizer_reports || status=1
exit "$status"
