#!/usr/bin/env bash
# How much of src/ the tests run: a GCC --coverage build of the default configuration and of
# the portable one (TAMBRIX_SIMD=OFF, whose vector paths take their plain form), the suite
# run over each (the in-process tests alone for the portable build, as CI runs it), and one
# gcovr report of both merged: a per-file table of lines and one of branches
# (build/coverage/lines.txt, branches.txt) and an HTML report (build/coverage/html/index.html).
# The Windows sources are left out. It reports and sets no threshold; it fails when a build
# fails, or when a test does (the test is named, and the report still made).
#
#   scripts/coverage.sh
#
# Every process writes its counts into one folder outside the build (GCOV_PREFIX) that any
# user may write, with a file ready for each object: the tests that run tambrix as another
# user keep their counts. A process under a file size limit cannot write past it, its counts
# neither: the children of the test that limits the size and ignores the signal keep what
# fits; the test whose shell sets a limit with its signal at its default would be ended by
# that signal as its counts were written, so its counts go to /dev/null. What gcov could not
# write is listed in build/coverage/gcov-errors.log, never on a test's standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/install-deps.sh coverage
jobs="${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-8}}"
out="$root/build/coverage"
mkdir -p "$out"
# The test that the file size limit with its default signal would end as it writes its counts.
limited='^Fault\.AFileSizeLimitWithItsSignalAtItsDefault'

failed=()
tracefiles=()
for variant in default portable; do
    dir="$out/$variant"
    # TAMBRIX_COVERAGE: a test's child that ends with _exit writes its counts first.
    options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=--coverage -O0 -DTAMBRIX_COVERAGE"
        -DCMAKE_EXE_LINKER_FLAGS=--coverage)
    labels=()
    if [ "$variant" = portable ]; then
        options+=(-DTAMBRIX_SIMD=OFF)
        labels=(-L inprocess)
    fi
    echo "== $variant: build"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=g++ "${options[@]}" >/dev/null
    if ! cmake --build "$dir" -j "$jobs" >"$dir.log" 2>&1; then
        tail -40 "$dir.log" >&2
        exit 1
    fi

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
    # One run of the program first, so that every counts file it has holds a whole record
    # before a run under a size limit can rewrite only the start of one.
    "$dir/tambrix" --version >/dev/null

    echo "== $variant: tests"
    ctest --test-dir "$dir" -j "$jobs" "${labels[@]}" -E "$limited" --no-tests=error >"$dir.tests.log" 2>&1 ||
        failed+=("$variant, see $dir.tests.log")
    if [ "$variant" = default ]; then
        # Its counts go to /dev/null, which no size limit holds back, under the names of a
        # folder of links that a counts file may be opened and locked by.
        (
            cd "$dir"
            find . -name '*.gcno' -print0 | while IFS= read -r -d '' notes; do
                mkdir -p "$data/nowhere/$(dirname "$notes")"
                ln -s /dev/null "$data/nowhere/${notes%.gcno}.gcda"
            done
        )
        GCOV_PREFIX="$data/nowhere" GCOV_ERROR_FILE=/dev/null \
            ctest --test-dir "$dir" -R "$limited" --no-tests=error >>"$dir.tests.log" 2>&1 ||
            failed+=("$variant, see $dir.tests.log")
    fi
    unset GCOV_PREFIX GCOV_PREFIX_STRIP GCOV_ERROR_FILE
    (cd "$data/counts" && find . -name '*.gcda' -size +0 -exec cp --parents {} "$dir/" \;)
    cp "$data/gcov-errors.log" "$out/gcov-errors-$variant.log"
    rm -rf "$data"

    echo "== $variant: gcov"
    gcovr --root "$root" --object-directory "$dir" --filter "$root/src/" --exclude '.*_windows\.cpp$' \
        -j "$jobs" --json "$out/$variant.json" "$dir"
    tracefiles+=(--add-tracefile "$out/$variant.json")
done

cat "$out"/gcov-errors-*.log >"$out/gcov-errors.log"
rm -f "$out"/gcov-errors-*.log
gcovr --root "$root" "${tracefiles[@]}" --txt "$out/lines.txt"
gcovr --root "$root" "${tracefiles[@]}" --txt "$out/branches.txt" --branches
rm -rf "$out/html"
mkdir -p "$out/html"
gcovr --root "$root" "${tracefiles[@]}" --html-details "$out/html/index.html"
cat "$out/lines.txt"
echo
tail -3 "$out/branches.txt"
if [ -s "$out/gcov-errors.log" ]; then
    echo "coverage: gcov could not write $(wc -l <"$out/gcov-errors.log") times; see $out/gcov-errors.log"
fi
echo "coverage: $out/html/index.html"
for failure in "${failed[@]}"; do
    echo "coverage: tests failed in $failure" >&2
done
[ ${#failed[@]} -eq 0 ]
