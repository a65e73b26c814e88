#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz/ for as long as asked, one after the other, building
# the fuzz build first when it is missing or out of date:
#
#   scripts/fuzz.sh [-t SECONDS] [--merge] [TARGET...] [-- LIBFUZZER-OPTION...]
#
#   -t SECONDS   time per target (default 300)
#   --merge      add the new inputs that reach new code to the target's corpus in the
#                repository (tests/fuzz/corpus/<target>/), with libFuzzer's -merge=1
#   TARGET       fuzz_envelope, fuzz_filetransfer, ... (default: every target the fuzz build
#                defines, as listed in build-fuzz/tests/fuzz/fuzz_targets.txt)
#
# The fuzz build is a clang build with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (ORBICASTER_FUZZ_BUILD_DIR), as CI builds it. New inputs go to a temporary folder
# unless --merge is given; inputs that crash or break a target's promise are kept in
# build-fuzz/tests/fuzz/artifacts/<target>/. The targets open no sockets and keep their files in
# a throw-away folder of their own, so this runs outside the test network namespace.
#
# Knobs (environment): ORBICASTER_SKIP_INSTALL=1, ORBICASTER_FUZZ_BUILD_DIR, ORBICASTER_BUILD_JOBS
# (parallel build jobs, default: the number of cores).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ORBICASTER_ROOT"
ORBICASTER_LOG_TAG=fuzz

SANITIZER_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

seconds=300
merge=0
targets=()
extra=()
while (($#)); do
  case $1 in
    -t)
      (($# >= 2)) || die "-t needs a number of seconds"
      seconds=$2
      shift 2
      ;;
    --merge)
      merge=1
      shift
      ;;
    --)
      shift
      extra=("$@")
      break
      ;;
    -h | --help)
      sed -n '2,20p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    fuzz_*)
      targets+=("$1")
      shift
      ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done
if [[ ! $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  die "-t takes a positive number of seconds"
fi
install_packages
command -v clang++-14 >/dev/null || die "the fuzz build needs clang 14 with libFuzzer (Debian: clang-14 libclang-rt-14-dev)"

build=${ORBICASTER_FUZZ_BUILD_DIR:-$ORBICASTER_ROOT/build-fuzz}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ORBICASTER_ROOT}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
if [[ ! -f $build/CMakeCache.txt ]]; then
  log "configuring the fuzz build in $build"
  CC=clang-14 CXX=clang++-14 cmake -S "$ORBICASTER_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORBICASTER_FUZZ=ON -DCMAKE_CXX_FLAGS="$SANITIZER_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
elif ! grep -qx 'ORBICASTER_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  die "$build is not a fuzz build (ORBICASTER_FUZZ is off there): remove it or set ORBICASTER_FUZZ_BUILD_DIR"
fi
# The build writes the list of its targets when it configures; configure again first if a
# CMakeLists.txt changed since, so that a target added there is known.
cmake --build "$build" --target build.ninja >/dev/null
list=$build/tests/fuzz/fuzz_targets.txt
[[ -s $list ]] || die "$list is missing or empty: the fuzz build in $build lists no targets"
mapfile -t all_targets <"$list"
((${#targets[@]})) || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || die "no fuzz target $target (targets: ${all_targets[*]})"
done
cmake --build "$build" -j"${ORBICASTER_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"

# shellcheck source=tests/fuzz/fuzz_options.sh
source "$ORBICASTER_ROOT/tests/fuzz/fuzz_options.sh"
work=$(mktemp -d "$(fuzz_scratch_parent)/orbicaster-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export LC_ALL=C.UTF-8

stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -n 1; }

summary=()
failed=()
for target in "${targets[@]}"; do
  corpus=$ORBICASTER_ROOT/tests/fuzz/corpus/$target
  dictionary=$ORBICASTER_ROOT/tests/fuzz/dictionaries/$target.dict
  artifacts=$build/tests/fuzz/artifacts/$target
  found=$work/$target/new
  mkdir -p "$found" "$work/$target/tmp" "$artifacts"
  options=("${FUZZ_OPTIONS[@]}" -artifact_prefix="$artifacts/" -max_total_time="$seconds" -print_final_stats=1)
  [[ -f $dictionary ]] && options+=(-dict="$dictionary")

  log "$target: fuzzing for ${seconds}s (output in $work/$target/log while it runs)"
  status=0
  TMPDIR=$work/$target/tmp "$build/tests/fuzz/$target" "${options[@]}" "${extra[@]}" "$found" "$corpus" \
    >"$work/$target/log" 2>&1 || status=$?
  runs=$(stat number_of_executed_units "$work/$target/log")
  speed=$(stat average_exec_per_sec "$work/$target/log")
  new=$(find "$found" -type f | wc -l)
  line="$target: ${runs:-?} runs, ${speed:-?} per second, $new new inputs"
  if ((status != 0)); then
    tail -n 60 "$work/$target/log" >&2
    cp "$work/$target/log" "$artifacts/last-failure.log"
    failed+=("$target")
    line+=", FAILED (exit $status; inputs in $artifacts, log in $artifacts/last-failure.log)"
  elif ((merge && new > 0)); then
    before=$(find "$corpus" -type f | wc -l)
    TMPDIR=$work/$target/tmp "$build/tests/fuzz/$target" -merge=1 "${FUZZ_OPTIONS[@]}" "$corpus" "$found" \
      >"$work/$target/merge.log" 2>&1 || die "$target: merging failed, see $(cp "$work/$target/merge.log" "$artifacts/" && echo "$artifacts/merge.log")"
    line+=", $(($(find "$corpus" -type f | wc -l) - before)) merged into $corpus"
  fi
  log "$line"
  summary+=("$line")
done

log "summary:"
printf '  %s\n' "${summary[@]}" >&2
((${#failed[@]} == 0)) || die "failed: ${failed[*]}"
