# shellcheck shell=bash
# Helpers shared by scripts/run.sh and scripts/test.sh: package installation,
# the build, and background servers that are started and stopped by their PID.
# Source this file; it does nothing on its own.

ORBICASTER_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
ORBICASTER_BUILD_DIR=${ORBICASTER_BUILD_DIR:-$ORBICASTER_ROOT/build}

log() { printf '[%s] %s\n' "${ORBICASTER_LOG_TAG:-orbicaster}" "$*" >&2; }
die() { log "error: $*"; exit 1; }

# ---------------------------------------------------------------------------
# Packages

# The package names of scripts/packages.txt, one a line, without comments.
package_list() {
  sed -e 's/#.*//' "$ORBICASTER_ROOT/scripts/packages.txt" | tr -s ' \t' '\n' | sed '/^$/d'
}

# The listed packages that dpkg does not show as installed.
missing_packages() {
  LC_ALL=C comm -23 \
    <(package_list | LC_ALL=C sort -u) \
    <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 == "ii" { print $2 }' | LC_ALL=C sort -u)
}

as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    die "installing packages needs root or sudo (or set ORBICASTER_SKIP_INSTALL=1)"
  fi
}

# Another apt or dpkg run (an image's first install, unattended upgrades) holds
# the locks: wait for it rather than fail.
wait_for_apt() {
  local i
  for ((i = 0; i < 900; i++)); do
    pgrep -x apt-get >/dev/null || pgrep -x apt >/dev/null || pgrep -x dpkg >/dev/null || return 0
    ((i % 30 == 0)) && log "waiting for another apt/dpkg run to finish"
    sleep 1
  done
}

# Installs whatever scripts/packages.txt lists and dpkg lacks. Costs one
# dpkg-query when everything is installed already.
install_packages() {
  [[ ${ORBICASTER_SKIP_INSTALL:-0} == 1 ]] && return 0
  local missing=() p updated=0
  mapfile -t missing < <(missing_packages)
  ((${#missing[@]})) || return 0
  log "installing: ${missing[*]}"
  local apt=(apt-get -q -o DPkg::Lock::Timeout=900)
  wait_for_apt
  # Refresh the package lists only when they are absent or lack a package.
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    updated=1
  else
    for p in "${missing[@]}"; do
      apt-cache show --no-all-versions "$p" >/dev/null 2>&1 || { updated=1; break; }
    done
  fi
  ((updated)) && as_root "${apt[@]}" update
  if ! as_root env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
    # Stale lists make downloads fail: refresh once and try again.
    ((updated)) && die "apt-get install failed"
    as_root "${apt[@]}" update
    as_root env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" \
      || die "apt-get install failed"
  fi
  mapfile -t missing < <(missing_packages)
  ((${#missing[@]} == 0)) || die "still not installed: ${missing[*]}"
}

# ---------------------------------------------------------------------------
# Build

# build_project [TARGET...]: configures $ORBICASTER_BUILD_DIR once (Ninja,
# RelWithDebInfo, plus the CMake arguments in the array ORBICASTER_CONFIGURE_ARGS
# and the compilers in CC and CXX, if set), then builds the given targets with
# what they need, incrementally. Without targets it builds the default set: the
# program, the tests and, where configured, the fuzz targets (the benchmarks
# only when named).
ORBICASTER_CONFIGURE_ARGS=()

# unheld_options CACHE [-DNAME=VALUE...]: prints those of our own options
# (ORBICASTER_*) that the CMake cache does not hold as given, one a line.
unheld_options() {
  local cache=$1 arg
  shift
  for arg; do
    if [[ $arg =~ ^-D(ORBICASTER_[A-Z0-9_]+)(:[A-Z]+)?=(.*)$ ]] \
      && ! grep -qxF "${BASH_REMATCH[1]}:BOOL=${BASH_REMATCH[3]}" "$cache" \
      && ! grep -qxF "${BASH_REMATCH[1]}:STRING=${BASH_REMATCH[3]}" "$cache"; then
      printf '%s\n' "$arg"
    fi
  done
}

build_project() {
  local targets=()
  (($#)) && targets=(--target "$@")
  local build=$ORBICASTER_BUILD_DIR cache=$ORBICASTER_BUILD_DIR/CMakeCache.txt
  # Let ccache hit across clones in other folders (CI builds a fresh clone).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ORBICASTER_ROOT}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
  if [[ -f $cache ]] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$ORBICASTER_ROOT" "$cache"; then
    log "$build was configured for another source folder: configuring it afresh"
    rm -rf "$cache" "$build/CMakeFiles"
  fi
  if [[ ! -f $cache ]]; then
    cmake -S "$ORBICASTER_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${ORBICASTER_CONFIGURE_ARGS[@]}"
  elif [[ ! -f $build/build.ninja && ! -f $build/Makefile ]]; then
    # An earlier configure stopped half-way.
    cmake -S "$ORBICASTER_ROOT" -B "$build"
  else
    # A folder configured before this script asked for one of our options
    # (ORBICASTER_WERROR, say) gets it now.
    local unheld
    mapfile -t unheld < <(unheld_options "$cache" "${ORBICASTER_CONFIGURE_ARGS[@]}")
    ((${#unheld[@]} == 0)) || cmake -S "$ORBICASTER_ROOT" -B "$build" "${unheld[@]}"
  fi
  cmake --build "$build" -j"${ORBICASTER_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
}

# ---------------------------------------------------------------------------
# Background servers, each started in a session of its own and stopped by its
# PID. Set ORBICASTER_SERVER_LOG_DIR first; a server's output goes to NAME.log
# there. Stop them all with stop_servers (in reverse order of starting).

ORBICASTER_SERVER_NAMES=()
declare -A ORBICASTER_SERVER_PIDS=()

# start_server NAME CMD [ARG...]
start_server() {
  local name=$1
  shift
  : "${ORBICASTER_SERVER_LOG_DIR:?set ORBICASTER_SERVER_LOG_DIR before starting servers}"
  [[ -z ${ORBICASTER_SERVER_PIDS[$name]:-} ]] || die "server $name started twice"
  # A background job of a script is no process-group leader, so setsid does
  # not fork and $! is the server's own PID (and its process group's id).
  setsid "$@" >"$ORBICASTER_SERVER_LOG_DIR/$name.log" 2>&1 </dev/null &
  ORBICASTER_SERVER_PIDS[$name]=$!
  ORBICASTER_SERVER_NAMES+=("$name")
  log "started $name (pid $!): $*"
}

server_pid() { printf '%s\n' "${ORBICASTER_SERVER_PIDS[$1]:?no server named $1}"; }

server_alive() {
  local pid=${ORBICASTER_SERVER_PIDS[$1]:-}
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null
}

server_log_tail() {
  local f=$ORBICASTER_SERVER_LOG_DIR/$1.log
  [[ -f $f ]] || return 0
  log "last lines of $f:"
  tail -n 20 "$f" >&2 || true
}

# wait_for_cmd NAME TIMEOUT_SECONDS CMD [ARG...]: polls CMD until it succeeds.
# Fails at once when server NAME has died (NAME may be "" for no server).
wait_for_cmd() {
  local name=$1 timeout=$2
  shift 2
  local deadline=$((SECONDS + timeout))
  until "$@" >/dev/null 2>&1; do
    if [[ -n $name ]] && ! server_alive "$name"; then
      server_log_tail "$name"
      die "$name exited while waiting for: $*"
    fi
    if ((SECONDS >= deadline)); then
      [[ -z $name ]] || server_log_tail "$name"
      die "timed out after ${timeout}s waiting for: $*"
    fi
    sleep 0.1
  done
}

tcp_port_open() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# wait_for_port NAME HOST PORT [TIMEOUT_SECONDS]: waits until HOST:PORT accepts TCP.
wait_for_port() { wait_for_cmd "$1" "${4:-60}" tcp_port_open "$2" "$3"; }

# stop_server NAME [GRACE_SECONDS]: SIGTERM to the server's process group,
# SIGKILL after the grace time, then reaps it.
stop_server() {
  local name=$1 grace=${2:-15} pid i
  pid=${ORBICASTER_SERVER_PIDS[$name]:-}
  [[ -n $pid ]] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < grace * 10; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      log "$name (pid $pid) ignored SIGTERM for ${grace}s: killing it"
      kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    fi
  else
    log "warning: $name (pid $pid) had exited before it was stopped"
    server_log_tail "$name"
  fi
  wait "$pid" 2>/dev/null || true
  # Whatever is left in its process group (helpers it forked) goes too.
  kill -KILL -- "-$pid" 2>/dev/null || true
  unset 'ORBICASTER_SERVER_PIDS[$name]'
  log "stopped $name"
}

stop_servers() {
  local i
  for ((i = ${#ORBICASTER_SERVER_NAMES[@]} - 1; i >= 0; i--)); do
    stop_server "${ORBICASTER_SERVER_NAMES[i]}"
  done
  ORBICASTER_SERVER_NAMES=()
}

# run_wrapped CLEAN_UP CMD [ARG...]: for a script that wraps a test (tests/support/own-*.sh): runs
# CMD as if the script had exec'd it. A TERM, INT or HUP the script gets goes on to CMD, whose own
# handling ends what it started; once CMD has ended, the command CLEAN_UP runs and the script exits
# with CMD's status, or ends by the signal that ended CMD.
run_wrapped() {
  local clean_up=$1 status=0
  shift
  "$@" &
  ORBICASTER_WRAPPED_PID=$!
  trap 'kill -TERM "$ORBICASTER_WRAPPED_PID" 2>/dev/null' TERM
  trap 'kill -INT "$ORBICASTER_WRAPPED_PID" 2>/dev/null' INT
  trap 'kill -HUP "$ORBICASTER_WRAPPED_PID" 2>/dev/null' HUP
  # A trapped signal interrupts wait: wait again until CMD has ended.
  while :; do
    wait "$ORBICASTER_WRAPPED_PID"
    status=$?
    kill -0 "$ORBICASTER_WRAPPED_PID" 2>/dev/null || break
  done
  trap - TERM INT HUP EXIT
  "$clean_up"
  if ((status > 128)); then
    kill -s "$((status - 128))" $$ 2>/dev/null
  fi
  exit "$status"
}

# ---------------------------------------------------------------------------
# Display

# start_xvfb [WxHxDEPTH]: a virtual X display on a display number of its own; exports DISPLAY.
#
# The number is one picked at random among many whose socket file is not there, not one that
# Xvfb's -displayfd finds free: Xvfb tells a number in use by the first socket it cannot bind,
# the abstract one, and abstract sockets belong to a network namespace. An Xvfb started in a
# test's network of its own would then take a number that the run's display has, and replace that
# display's socket file, the way every client outside the run's network reaches it. Xvfb's own
# lock file settles two picks of the same number; the loser is started again on another.
start_xvfb() {
  local screen=${1:-1920x1080x24} number attempt
  for ((attempt = 1; attempt <= 10; attempt++)); do
    number=$((100 + RANDOM % 30000))
    [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
    start_server xvfb Xvfb ":$number" -screen 0 "$screen" -nolisten tcp -noreset
    DISPLAY=":$number"
    export DISPLAY
    if wait_for_display 30; then
      log "Xvfb answers on DISPLAY=$DISPLAY ($screen)"
      return 0
    fi
    server_alive xvfb && die "Xvfb on $DISPLAY did not answer in 30 s"
    stop_server xvfb 1
  done
  die "no display number could be taken for Xvfb"
}

# wait_for_display SECONDS: until Xvfb (the server named xvfb) answers on $DISPLAY; fails at once
# when it has ended.
wait_for_display() {
  local deadline=$((SECONDS + $1))
  until xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; do
    server_alive xvfb || return 1
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

window_manager_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null
}

# start_openbox: a small window manager on $DISPLAY, so that windows get
# managed (WM_STATE, _NET_CLIENT_LIST) as on a desktop.
start_openbox() {
  : "${DISPLAY:?start_openbox needs DISPLAY}"
  start_server openbox openbox --sm-disable
  wait_for_cmd openbox 30 window_manager_running
}
