#!/usr/bin/env bash
# Keeps the README's pictures of the four colour bulletins in step with what tambrix --ansi
# writes for the sample log: each docs/*-ans.png is ansilove's rendering (code page 437 font,
# 80 columns) of a .ans written over a copy of examples/callers.log in a scratch folder. A
# PNG's bytes change with ansilove and its libraries, so what is checked is the files the
# pictures were rendered from: docs/colour-bulletins.sha256 holds their hashes.
#
#   scripts/colour-pictures.sh [BINARY]          renders the pictures again when a .ans
#                                                changed (installs ansilove for that)
#   scripts/colour-pictures.sh --check [BINARY]  changes nothing; fails when a picture is
#                                                missing, not shown in README.md, or was not
#                                                rendered from what tambrix writes now
#
# Without BINARY it builds tambrix with the program preset.
set -euo pipefail
export LC_ALL=C

# shellcheck source=scripts/picture-options.sh
source "$(dirname "$0")/picture-options.sh"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-colour.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cp examples/callers.log "$scratch/"
if ! "$binary" -q -C "$scratch" --ansi --sauce /G /T /B /D /P The Glimmerdowns BBS; then
    echo "colour-pictures: $binary failed over examples/callers.log" >&2
    exit 1
fi
twins=(general.ans time.ans bullet.ans door.ans)
hashes="$(cd "$scratch" && sha256sum "${twins[@]}")"
hash_file=docs/colour-bulletins.sha256

missing=()
for twin in "${twins[@]}"; do
    picture="docs/${twin%.ans}-ans.png"
    [ -f "$picture" ] || missing+=("$picture")
    if ! grep -qF "]($picture)" README.md; then
        echo "colour-pictures: README.md does not show $picture" >&2
        exit 1
    fi
done

if [ "$mode" = check ]; then
    if [ ${#missing[@]} -gt 0 ] || [ "$(cat "$hash_file" 2>/dev/null)" != "$hashes" ]; then
        echo "colour-pictures: the pictures docs/*-ans.png were not rendered from the .ans files tambrix" \
            "writes now (their hashes are not the ones in $hash_file); run scripts/colour-pictures.sh" >&2
        exit 1
    fi
    echo "colour-pictures: README.md shows the colour bulletins tambrix writes for examples/callers.log"
    exit 0
fi
if [ ${#missing[@]} -eq 0 ] && [ "$(cat "$hash_file" 2>/dev/null)" = "$hashes" ]; then
    echo "colour-pictures: the pictures are up to date"
    exit 0
fi
if ! command -v ansilove >/dev/null; then
    scripts/install-deps.sh test
fi
for twin in "${twins[@]}"; do
    ansilove -f 80x25 -o "docs/${twin%.ans}-ans.png" "$scratch/$twin" >/dev/null
done
echo "$hashes" >"$hash_file"
echo "colour-pictures: rendered docs/*-ans.png again, from .ans files with the hashes now in $hash_file"
