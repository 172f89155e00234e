#!/usr/bin/env bash
# Builds TAMBRIX and runs every test (preset "default"; pass "asan" for the sanitizer build).
# A test that skips fails the run unless tests/skips.txt names it with its reason, and so
# does a test name of more than 75 characters.
#
# The build in build/PRESET is reused: CMake reconfigures it itself when a CMakeLists.txt
# changes, and it is configured afresh when the presets change or it has no cache.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh test
build="build/$preset"
preset_files=(CMakePresets.json)
if [ -f CMakeUserPresets.json ]; then
    preset_files+=(CMakeUserPresets.json)
fi
presets="$(sha256sum "${preset_files[@]}")"
fresh=()
if [ ! -f "$build/CMakeCache.txt" ] || [ "$(cat "$build/presets.sha256" 2>/dev/null)" != "$presets" ]; then
    fresh=(--fresh)
fi
cmake --preset "$preset" "${fresh[@]}"
echo "$presets" >"$build/presets.sha256"
cmake --build --preset "$preset"
ctest --preset "$preset"
scripts/check-skips.sh "$preset" "$build/tests.xml"
# ctest pads every line to its longest name: a name of more than 75 characters makes every
# line of a run 120 columns wide or more.
long="$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' | awk 'length($0) > 75')"
if [ -n "$long" ]; then
    echo "scripts/test.sh: test names of more than 75 characters (ctest's lines get 120 wide):" >&2
    echo "$long" >&2
    exit 1
fi
