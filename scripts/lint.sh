#!/usr/bin/env bash
# Formatting and clang-tidy over the project's own sources; needs the default build's
# compile_commands.json (scripts/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
clang-format --dry-run --Werror "${sources[@]}"
# xargs fails when any clang-tidy run finds something.
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
status=0
# The Windows sources are checked by scripts/windows-test.sh, with the cross build's commands.
git ls-files -z 'src/*.cpp' ':!src/*_windows.cpp' | xargs -0 -P "$(nproc)" -n 1 clang-tidy -p build/default --quiet >"$findings" 2>&1 || status=$?
grep -v '^[0-9]* warnings generated\.$' "$findings" || true
exit "$status"
