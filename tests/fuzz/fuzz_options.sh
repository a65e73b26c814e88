# shellcheck shell=bash
# Options shared by the fuzz tests (run_fuzz_test.sh) and long runs by hand (scripts/fuzz.sh).
# Source this file; it sets FUZZ_OPTIONS and the sanitizers' variables, keeping any options the
# caller set already (theirs come last and win).

# Leaks are checked once, when a run ends, not after every input: a check after every input
# rescans the whole heap each time an input leaves memory allocated, which Qt's parser does for
# every duplicate key it sees (see FuzzEnvironment.h), and slows the JSON targets ten times. A leak
# found at the end fails the run all the same; rerun its inputs with -detect_leaks=1 to find the
# one that leaks.
# shellcheck disable=SC2034 # used by the scripts that source this file
FUZZ_OPTIONS=(-rss_limit_mb=2048 -timeout=30 -detect_leaks=0)

# A smaller quarantine than AddressSanitizer's 256 MB: the file-transfer target allocates a
# 62 KB chunk after another, and fresh pages for each of them halve its speed. 64 MB of freed
# memory still stay poisoned.
export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# Where the targets' throw-away folders go: a memory file system when there is one. The targets
# write files for every input (the recent-connections target saves its list as the program does,
# synced to disk), which on a disk takes them from hundreds of inputs a second to dozens.
fuzz_scratch_parent() {
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    echo /dev/shm
  else
    echo "${TMPDIR:-/tmp}"
  fi
}
