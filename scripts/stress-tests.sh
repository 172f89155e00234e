#!/usr/bin/env bash
# The tests that start processes (the binary, posix and terminal suites), several copies at
# once on two processors, round after round: a test that only passes when the machine lets
# its children run on time fails here. Fails on any failure of any copy in any round.
#
#   scripts/stress-tests.sh [BUILD_DIR]      (default build/default, built already)
#
# COPIES (default 4), ROUNDS (default 5) and CPUS (the processors for taskset, default 0,1)
# change the load. Each copy's output is in BUILD_DIR/stress/round-R-copy-C.log.
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(tambrix_binary_tests tambrix_posix_tests tambrix_terminal_tests)
# One copy: the suites one after the other, as the script runs itself under taskset.
if [ "${1:-}" = --copy ]; then
    for suite in "${suites[@]}"; do
        if ! "$2/tests/$suite" --gtest_brief=1 >>"$3" 2>&1; then
            echo "$suite failed" >>"$3"
            exit 1
        fi
    done
    exit 0
fi

build="${1:-build/default}"
copies="${COPIES:-4}"
rounds="${ROUNDS:-5}"
cpus="${CPUS:-0,1}"
for suite in "${suites[@]}"; do
    if [ ! -x "$build/tests/$suite" ]; then
        echo "stress-tests: $build/tests/$suite is not built" >&2
        exit 2
    fi
done
if ! command -v taskset >/dev/null; then
    echo "stress-tests: taskset (util-linux) is needed to hold the tests to $cpus" >&2
    exit 2
fi
logs="$build/stress"
rm -rf "$logs"
mkdir -p "$logs"

# Job control: without it the copies, started in the background, would begin with SIGINT
# and SIGQUIT ignored, and the tests of those signals would see nothing arrive.
set -m
started=$SECONDS
passed=0
for round in $(seq 1 "$rounds"); do
    round_started=$SECONDS
    pids=()
    for copy in $(seq 1 "$copies"); do
        taskset -c "$cpus" "$PWD/scripts/stress-tests.sh" --copy "$build" "$logs/round-$round-copy-$copy.log" &
        pids+=($!)
    done
    failed=0
    for copy in $(seq 1 "$copies"); do
        if ! wait "${pids[$((copy - 1))]}"; then
            failed=$((failed + 1))
            echo "-- round $round, copy $copy failed:"
            grep -E '^\[  FAILED  \]|Failure|failed$' "$logs/round-$round-copy-$copy.log" | head -20 || true
        fi
    done
    if [ "$failed" -eq 0 ]; then
        passed=$((passed + 1))
    fi
    echo "round $round: $((copies - failed)) of $copies copies passed in $((SECONDS - round_started)) s"
done
echo "stress-tests: $passed of $rounds rounds passed, $copies copies on processors $cpus, $((SECONDS - started)) s"
[ "$passed" -eq "$rounds" ]
