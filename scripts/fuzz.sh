#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the given number of
# seconds, all at once, starting from the seed corpus in fuzz/corpus/. Fails on any crash,
# hang or sanitizer report; the input that caused it is kept in build/fuzz/fuzz/artifacts/.
# With 0 seconds each target runs its seeds once and nothing more: the faults it once found
# (kept among its seeds) are tried again, without a search for new ones.
#
#   scripts/fuzz.sh <seconds> [target...]     (every target of fuzz/targets.txt by default)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh <seconds> [target...]" >&2
    exit 2
fi
seconds="$1"
shift
# The targets and their longest inputs, from the list fuzz/CMakeLists.txt builds them from.
declare -A max_len=()
all=()
while read -r name length; do
    max_len[$name]="$length"
    all+=("$name")
done < <(grep '^fuzz_' fuzz/targets.txt)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${all[@]}")
fi
for target in "${targets[@]}"; do
    if [ -z "${max_len[$target]:-}" ]; then
        echo "scripts/fuzz.sh: no fuzz target $target (there are: ${all[*]})" >&2
        exit 2
    fi
done
build="${TAMBRIX_FUZZ_BUILD_DIR:-build/fuzz}"

scripts/install-deps.sh fuzz
cmake -S . -B "$build" -G Ninja -DTAMBRIX_BUILD_FUZZ=ON -DTAMBRIX_BUILD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 --target "${targets[@]}"

out="$build/fuzz"
logs="$out/logs"
mkdir -p "$logs" "$out/artifacts"
how_long=(-max_total_time="$seconds")
if [ "$seconds" -eq 0 ]; then
    how_long=(-runs=0)
fi
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$out/corpus/$target"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$out/$target" "${how_long[@]}" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="fuzz/dictionaries/$target.dict" -artifact_prefix="$out/artifacts/$target-" \
        "$out/corpus/$target" "fuzz/corpus/$target" >"$logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$target.log" | grep -o '[0-9]*$' || true)
        if [ "$seconds" -eq 0 ]; then
            echo "$target: its seeds again, no fault"
        else
            echo "$target: ${runs:-?} executions in ${seconds}s, no fault"
        fi
    else
        failed=1
        echo "$target: FAILED, see $logs/$target.log" >&2
        grep -E '^(fuzz_[a-z]+: |SUMMARY|==[0-9]+==ERROR)' "$logs/$target.log" | head -5 >&2 || true
    fi
done
exit "$failed"
