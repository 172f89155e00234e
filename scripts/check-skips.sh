#!/usr/bin/env bash
# Fails when a test of the build skipped without being named in tests/skips.txt, so that no
# test stops running unseen; prints the tests the list lets skip, and why.
#
#   scripts/check-skips.sh BUILD JUNIT_FILE      BUILD: the preset name
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
    echo "usage: scripts/check-skips.sh BUILD JUNIT_FILE" >&2
    exit 2
fi
build="$1"
results="$2"
if [ ! -s "$results" ]; then
    echo "scripts/check-skips.sh: no test results in $results" >&2
    exit 1
fi

declare -A allowed=()
echo "Tests that may skip in the $build build (tests/skips.txt):"
while read -r where name reason; do
    if [[ -z "$where" || "$where" == \#* ]]; then
        continue
    fi
    if [[ "$where" == "$build" || "$where" == "*" ]]; then
        allowed[$name]="$reason"
        echo "  $name: $reason"
    fi
done <tests/skips.txt
if [ ${#allowed[@]} -eq 0 ]; then
    echo "  none"
fi

# CTest's JUnit report: a test that did not run (skipped or disabled) has a status other
# than "run" or "fail".
mapfile -t skipped < <(grep -o '<testcase name="[^"]*"[^>]*status="\(notrun\|disabled\)"' "$results" |
    sed 's/^<testcase name="\([^"]*\)".*/\1/')
unexpected=()
for name in "${skipped[@]}"; do
    if [ -z "${allowed[$name]:-}" ]; then
        unexpected+=("$name")
    fi
done
echo "${#skipped[@]} tests skipped in the $build build, ${#unexpected[@]} of them not in tests/skips.txt"
if [ ${#unexpected[@]} -gt 0 ]; then
    printf 'skipped without a reason in tests/skips.txt: %s\n' "${unexpected[@]}" >&2
    exit 1
fi
