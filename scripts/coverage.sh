#!/usr/bin/env bash
# How much of src/ the tests run: a GCC --coverage build of the default configuration and of
# the portable one (TAMBRIX_SIMD=OFF, whose vector paths take their plain form), the suite
# run over each (the in-process tests alone for the portable build, as CI runs it), and one
# gcovr report of both merged: a per-file table of lines and one of branches
# (build/coverage/lines.txt, branches.txt) and an HTML report (build/coverage/html/index.html).
# The Windows sources are left out. It reports and sets no threshold; it fails when a build
# fails, or when a test does (the test is named, and the report still made), and when gcovr
# does (with its message; a gcovr that would wait for nothing is stopped after 10 minutes).
#
#   scripts/coverage.sh
#
# Every process writes its counts into one folder outside the build (GCOV_PREFIX) that any
# user may write, with a file ready for each object: the tests that run tambrix as another
# user keep their counts. A process under a file size limit cannot write its counts past it:
# a counts file longer than the limit would get the new counts up to it and keep the old
# ones after, counts that contradict each other (gcov then derives negative ones, on which
# gcovr stops), and a shell's limit with its signal at its default would end the process as
# it wrote them. So the counts of the tests that set a limit go to /dev/null. What gcov could
# not write is listed in build/coverage/gcov-errors.log, never on a test's standard error,
# and fails the run.
#
# gcov runs one at a time: gcovr 5.2 (Debian 12's) with more than one worker waits for ever
# when a gcov run fails, as the failing worker keeps its folder locked; alone, the failure
# ends gcovr with its message. (Its workers gain nothing here: a run takes some 5 s either way.)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/install-deps.sh coverage
jobs="${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-8}}"
# Most tests wait on their children, so more run at once than there are processors, as the
# test preset has it.
processors="$(nproc)"
test_jobs="${JOBS:-$((processors > 4 ? processors : 4))}"
out="$root/build/coverage"
mkdir -p "$out"
# The tests that run tambrix under a file size limit.
limited='^Fault\.(AWriteStoppedPartWay|AFileSizeLimitWithItsSignalAtItsDefault)'

started=$SECONDS
elapsed() {
    echo "$((SECONDS - started)) s in"
}
# A guard, should gcovr ever wait for nothing again: its runs take seconds.
guarded() {
    local status=0
    timeout --kill-after=10 600 "$@" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "scripts/coverage.sh: $1 ran for 10 minutes and was stopped: $*" >&2
    fi
    return "$status"
}
# Waits until no process started by the tests is left with the counts folder in its
# environment; fails naming the ones still there after a minute.
writers_ended() {
    local data="$1" left waited
    for ((waited = 0; waited <= 600; waited++)); do
        left="$(grep -lsFxz "GCOV_PREFIX=$data/counts" /proc/[0-9]*/environ || true)"
        if [ -z "$left" ]; then
            return 0
        fi
        sleep 0.1
    done
    echo "scripts/coverage.sh: processes of the tests still run a minute after them; their counts would be torn:" >&2
    for left in $left; do
        left="${left%/environ}"
        echo "  ${left#/proc/}: $(tr '\0' ' ' <"$left/cmdline" 2>/dev/null)" >&2
    done
    exit 1
}

failed=()
tracefiles=()
for variant in default portable; do
    dir="$out/$variant"
    # TAMBRIX_COVERAGE: a test's child that ends with _exit writes its counts first.
    options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=--coverage -O0 -DTAMBRIX_COVERAGE"
        -DCMAKE_EXE_LINKER_FLAGS=--coverage)
    labels=()
    if [ "$variant" = portable ]; then
        # Only the in-process tests are built: the other kinds would not run.
        options+=(-DTAMBRIX_SIMD=OFF -DTAMBRIX_TEST_KINDS=inprocess)
        labels=(-L inprocess)
    fi
    echo "== $variant: build ($(elapsed))"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ "${options[@]}" >/dev/null
    if ! cmake --build "$dir" -j "$jobs" >"$dir.log" 2>&1; then
        tail -40 "$dir.log" >&2
        exit 1
    fi
    # The notes of objects this build no longer makes (a source gone, or a kind of tests
    # left out since an earlier configuration) do not match the sources any more.
    ninja -C "$dir" -t cleandead >/dev/null
    find "$dir" -name '*.gcno' -print0 | while IFS= read -r -d '' notes; do
        if [ ! -e "${notes%.gcno}.o" ]; then
            rm -f "$notes"
        fi
    done

    # The counts folder mirrors the build's object folders, each writable by anyone, with an
    # empty counts file beside each object's notes; GCOV_PREFIX_STRIP takes the build's own
    # path off the names the objects hold.
    data="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-coverage.XXXXXX")"
    chmod 0755 "$data"
    find "$dir" -name '*.gcda' -delete
    (
        cd "$dir"
        find . -name '*.gcno' -print0 | while IFS= read -r -d '' notes; do
            mkdir -p "$data/counts/$(dirname "$notes")"
            : >"$data/counts/${notes%.gcno}.gcda"
        done
    )
    : >"$data/gcov-errors.log"
    chmod -R a+rwX "$data/counts" "$data/gcov-errors.log"
    export GCOV_PREFIX="$data/counts"
    GCOV_PREFIX_STRIP="$(tr -cd / <<<"$(realpath "$dir")" | wc -c)"
    export GCOV_PREFIX_STRIP GCOV_ERROR_FILE="$data/gcov-errors.log"

    echo "== $variant: tests ($(elapsed))"
    ctest --test-dir "$dir" -j "$test_jobs" "${labels[@]}" -E "$limited" --output-on-failure --no-tests=error \
        >"$dir.tests.log" 2>&1 || failed+=("tests failed in $variant, see $dir.tests.log")
    if [ "$variant" = default ]; then
        # Their counts go to /dev/null, which no size limit holds back, under the names of a
        # folder of links that a counts file may be opened and locked by.
        (
            cd "$dir"
            find . -name '*.gcno' -print0 | while IFS= read -r -d '' notes; do
                mkdir -p "$data/nowhere/$(dirname "$notes")"
                ln -s /dev/null "$data/nowhere/${notes%.gcno}.gcda"
            done
        )
        GCOV_PREFIX="$data/nowhere" GCOV_ERROR_FILE=/dev/null \
            ctest --test-dir "$dir" -j "$test_jobs" -R "$limited" --output-on-failure --no-tests=error \
            >>"$dir.tests.log" 2>&1 || failed+=("tests failed in $variant, see $dir.tests.log")
    fi
    unset GCOV_PREFIX GCOV_PREFIX_STRIP GCOV_ERROR_FILE
    # A counts file copied while a process that outlived its test still writes it would be
    # torn, and gcov would read counts that contradict each other.
    writers_ended "$data"
    (cd "$data/counts" && find . -name '*.gcda' -size +0 -exec cp --parents {} "$dir/" \;)
    cp "$data/gcov-errors.log" "$out/gcov-errors-$variant.log"
    rm -rf "$data"

    echo "== $variant: gcov ($(elapsed))"
    guarded gcovr --root "$root" --object-directory "$dir" --filter "$root/src/" --exclude '.*_windows\.cpp$' \
        --json "$out/$variant.json" "$dir"
    tracefiles+=(--add-tracefile "$out/$variant.json")
done

cat "$out"/gcov-errors-*.log >"$out/gcov-errors.log"
rm -f "$out"/gcov-errors-*.log
guarded gcovr --root "$root" "${tracefiles[@]}" --txt "$out/lines.txt"
guarded gcovr --root "$root" "${tracefiles[@]}" --txt "$out/branches.txt" --branches
rm -rf "$out/html"
mkdir -p "$out/html"
guarded gcovr --root "$root" "${tracefiles[@]}" --html-details "$out/html/index.html"
cat "$out/lines.txt"
echo
tail -3 "$out/branches.txt"
# A counts file that could not be written whole holds counts that contradict each other.
if [ -s "$out/gcov-errors.log" ]; then
    failed+=("counts could not be written $(grep -c . "$out/gcov-errors.log") times, see $out/gcov-errors.log")
fi
echo "coverage: $out/html/index.html ($(elapsed))"
for failure in "${failed[@]}"; do
    echo "coverage: $failure" >&2
    # Which tests, and what they said: the log may be in a root that is gone after the run.
    if [[ "$failure" == "tests failed in "* ]]; then
        log="${failure##* see }"
        grep -E -B1 -A6 ': Failure$|\*\*\*(Failed|Timeout|Exception)' "$log" | head -80 >&2 || true
        sed -n '/The following tests FAILED/,$p' "$log" >&2
    fi
done
[ ${#failed[@]} -eq 0 ]
