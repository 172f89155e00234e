#!/usr/bin/env bash
# Builds TAMBRIX, runs every report over the sample log in a scratch folder and shows the
# bulletins it wrote. The repository itself stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program alone: neither the tests nor their dependencies are needed to see it work.
scripts/install-deps.sh program
cmake --preset program >/dev/null
cmake --build --preset program
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-demo.XXXXXX")"
cp examples/callers.log "$scratch/"
binary="$PWD/build/program/tambrix"
(cd "$scratch" && "$binary" /G /T /B /D /P The Glimmerdowns BBS)
for bulletin in general.bul time.bul bullet.bul door.bul; do
    echo "==== $bulletin ($(wc -c <"$scratch/$bulletin") bytes)"
    iconv -f CP437 -t UTF-8 "$scratch/$bulletin" | tr -d '\r'
done
echo "The bulletin files are in $scratch"
