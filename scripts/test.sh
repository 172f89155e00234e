#!/usr/bin/env bash
# Builds TAMBRIX and runs every test (preset "default"; pass "asan" for the sanitizer build).
# A test that skips fails the run unless tests/skips.txt names it with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh test
cmake --workflow --preset "$preset" --fresh
scripts/check-skips.sh "$preset" "build/$preset/tests.xml"
