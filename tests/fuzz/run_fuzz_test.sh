#!/usr/bin/env bash
# One fuzz test as CTest runs it: replay every input of the target's corpus once, then fuzz for
# a few seconds from that corpus. New inputs go to a temporary folder that is removed at the end,
# never into the repository. An input that crashes, trips a sanitizer, hangs or breaks a promise
# of the target is saved in the artifacts folder and fails the test; so does a leak, found when
# a run ends.
#
#   run_fuzz_test.sh FUZZER CORPUS SECONDS ARTIFACTS [DICTIONARY]
set -euo pipefail

fuzzer=$1 corpus=$2 seconds=$3 artifacts=$4 dictionary=${5:-}

# shellcheck source=tests/fuzz/fuzz_options.sh
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_options.sh"
work=$(mktemp -d "$(fuzz_scratch_parent)/orbicaster-fuzz-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$artifacts" "$work/new" "$work/tmp"
# The target's own throw-away folders go in here too.
export TMPDIR=$work/tmp
export LC_ALL=C.UTF-8

# A fixed seed: a test run walks the same inputs every time (as far as its time allows), so a
# suite that passed does not turn red by chance. scripts/fuzz.sh explores with fresh seeds.
options=("${FUZZ_OPTIONS[@]}" -artifact_prefix="$artifacts/" -seed="${ORBICASTER_FUZZ_SEED:-7458}")
[[ -n $dictionary ]] && options+=(-dict="$dictionary")

mapfile -t seeds < <(find "$corpus" -type f | LC_ALL=C sort)
((${#seeds[@]})) || { echo "no corpus in $corpus" >&2; exit 1; }
echo "== replaying ${#seeds[@]} inputs of $corpus"
"$fuzzer" "${options[@]}" "${seeds[@]}"

echo "== fuzzing for ${seconds}s"
"$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work/new" "$corpus"
