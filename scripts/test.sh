#!/usr/bin/env bash
# Builds TAMBRIX and runs every test (preset "default"; pass "asan" for the sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh test
cmake --workflow --preset "$preset" --fresh
