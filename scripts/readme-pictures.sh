#!/usr/bin/env bash
# Keeps the README's pictures of the four bulletins in step with what tambrix really writes
# for the sample log: runs it over a copy of examples/callers.log in a scratch folder and
# shows each bulletin as UTF-8 text, CR and trailing blanks removed (editors strip those).
#
#   scripts/readme-pictures.sh [BINARY]          rewrites the block in README.md
#   scripts/readme-pictures.sh --check [BINARY]  changes nothing; shows a diff and fails
#                                                when the block is out of date
#
# Without BINARY it builds tambrix with the program preset.
set -euo pipefail
export LC_ALL=C

mode="write"
if [ "${1:-}" = "--check" ]; then
    mode="check"
    shift
fi
if [ $# -gt 1 ] || [[ "${1:-}" == -* ]]; then
    echo "usage: scripts/readme-pictures.sh [--check] [tambrix binary]" >&2
    exit 2
fi
binary=
if [ $# -eq 1 ]; then
    binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
cd "$(dirname "$0")/.."

if [ -z "$binary" ]; then
    scripts/install-deps.sh program
    cmake --preset program >/dev/null
    cmake --build --preset program >/dev/null
    binary="$PWD/build/program/tambrix"
fi

readme=README.md
begin='<!-- pictures:begin -->'
end='<!-- pictures:end -->'
if [ "$(grep -cxF "$begin" "$readme")" -ne 1 ] || [ "$(grep -cxF "$end" "$readme")" -ne 1 ] ||
    [ "$(grep -nxF "$begin" "$readme" | cut -d: -f1)" -ge "$(grep -nxF "$end" "$readme" | cut -d: -f1)" ]; then
    echo "readme-pictures: $readme needs one line '$begin' followed by one line '$end'" >&2
    exit 1
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-pictures.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run"
cp examples/callers.log "$scratch/run/"
if ! (cd "$scratch/run" && "$binary" /G /T /B /D /P The Glimmerdowns BBS >/dev/null); then
    echo "readme-pictures: $binary failed over examples/callers.log" >&2
    exit 1
fi

with_commas() {
    sed ':again; s/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; t again' <<<"$1"
}

{
    echo "<!-- Made by scripts/readme-pictures.sh from examples/callers.log: run it, do not edit here. -->"
    for bulletin in general.bul time.bul bullet.bul door.bul; do
        echo
        echo "\`$bulletin\`, $(with_commas "$(wc -c <"$scratch/run/$bulletin")") bytes:"
        echo
        echo '```text'
        iconv -f CP437 -t UTF-8 "$scratch/run/$bulletin" | tr -d '\r' | sed 's/ *$//'
        echo '```'
    done
    echo
} >"$scratch/block"

awk -v begin="$begin" -v end="$end" -v block="$scratch/block" '
    $0 == end { inside = 0 }
    !inside { print }
    $0 == begin { while ((getline line < block) > 0) print line; inside = 1 }
' "$readme" >"$scratch/README.md"

if [ "$mode" = check ]; then
    if ! diff -u "$readme" "$scratch/README.md"; then
        echo "readme-pictures: the bulletin pictures in $readme differ from what tambrix writes;" \
            "run scripts/readme-pictures.sh to update them" >&2
        exit 1
    fi
    echo "readme-pictures: $readme shows the bulletins tambrix writes for examples/callers.log"
elif cmp -s "$readme" "$scratch/README.md"; then
    echo "readme-pictures: $readme is up to date"
else
    # Written in place, so the file keeps its mode and stays a link if it is one.
    cat "$scratch/README.md" >"$readme"
    echo "readme-pictures: updated the bulletin pictures in $readme"
fi
