#!/usr/bin/env bash
# Formatting of every C++ source, the manual page's lint, and clang-tidy over the program's,
# the tests' and the fuzz targets' sources: it prints the findings and nothing else, and fails
# when there is one. clang-tidy reads the compile commands of build/default (configured here,
# which keeps a build there) and of build/lint-fuzz, a clang configuration of the fuzz targets
# that is never built. The Windows sources are checked by scripts/windows-test.sh, with the
# cross build's commands.
#
#   scripts/lint.sh            JOBS=N clang-tidy runs at once (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests' and the fuzz targets' headers (GoogleTest; libFuzzer's FuzzedDataProvider.h, in
# clang's runtime package) come with their needs.
scripts/install-deps.sh lint test fuzz manual
jobs="${JOBS:-$(nproc)}"
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run --Werror "${sources[@]}"
# The manual page as the package step lints it, so that a long line shows here first.
manual="$(groff -ww -man -Tutf8 man/tambrix.1 2>&1 >/dev/null)$(mandoc -Tlint man/tambrix.1 2>&1 || true)"
if [ -n "$manual" ]; then
    echo "$manual" >&2
    exit 1
fi

cmake --preset default >/dev/null
cmake -S . -B build/lint-fuzz -G Ninja -DTAMBRIX_BUILD_FUZZ=ON -DTAMBRIX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
status=0
# xargs fails when any clang-tidy run finds something.
tidy() {
    local build="$1"
    shift
    git ls-files -z "$@" | xargs -0 -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >>"$findings" 2>&1 || status=1
}
tidy build/default 'src/*.cpp' ':!src/*_windows.cpp' 'tests/*.cpp' ':!tests/*_windows*.cpp'
tidy build/lint-fuzz 'fuzz/*.cpp'
# Only the findings: not clang's count of the warnings it found and suppressed in headers.
grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "$findings" || true
exit "$status"
