#!/usr/bin/env bash
# Prints the time a release is made as of, in seconds since 1970 (SOURCE_DATE_EPOCH): the one
# given in the environment, else the last commit's time, else (outside a git checkout, as in
# a tarball) the date of CHANGELOG.md's newest entry at 00:00 UTC. Every time written into a
# package or a zip comes from it, so two builds of the same sources give the same bytes.
#
#   scripts/source-date.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
elif command -v git >/dev/null && git rev-parse --show-toplevel 2>/dev/null | grep -qxF "$PWD"; then
    git log -1 --format=%ct
else
    date="$(sed -n 's/^## [^ ]* (\([0-9-]*\)).*/\1/p' CHANGELOG.md | head -1)"
    if [ -z "$date" ]; then
        echo "scripts/source-date.sh: no git checkout and no dated entry in CHANGELOG.md" >&2
        exit 1
    fi
    date -u -d "$date 00:00:00" +%s
fi
