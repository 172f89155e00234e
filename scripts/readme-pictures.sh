#!/usr/bin/env bash
# Keeps the README's pictures of the four bulletins in step with what tambrix really writes
# for the sample log: runs it over a copy of examples/callers.log in a scratch folder and
# shows each bulletin as UTF-8 text, CR and trailing blanks removed (editors strip those).
# The same run writes the --html page: the README shows three pictures of it, taken in
# headless Chromium (docs/stats-page.png at 1280 x 900 in the light scheme,
# docs/stats-phone.png at 390 x 844 in the dark one, docs/stats-print.png the first page as
# printed on A4), and the Content-Security-Policy line with the hash of its style element.
# The PNGs' bytes change with Chromium and its fonts, so what is checked is the page they
# were taken from: docs/stats-page.html.sha256 holds that page's hash.
#
#   scripts/readme-pictures.sh [BINARY]          rewrites the block in README.md, and the
#                                                screenshot and its hash when the page changed
#                                                (installs the html need for that)
#   scripts/readme-pictures.sh --check [BINARY]  changes nothing; shows a diff and fails
#                                                when the block or the page's hash is out of
#                                                date
#
# Without BINARY it builds tambrix with the program preset.
set -euo pipefail
export LC_ALL=C

# shellcheck source=scripts/picture-options.sh
source "$(dirname "$0")/picture-options.sh"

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
if ! (cd "$scratch/run" && "$binary" --html stats.html /G /T /B /D /P The Glimmerdowns BBS >/dev/null); then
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
    echo "\`tambrix --html stats.html\` with the same switches writes a page of $(with_commas "$(wc -c <"$scratch/run/stats.html")") bytes; at 1280 x 900 in the light scheme:"
    echo
    echo '![The web page of the sample log at 1280 pixels: the summary, calls per day, per hour and per rate](docs/stats-page.png)'
    echo
    echo 'On a phone (390 x 844, dark), and the first of its two printed A4 pages:'
    echo
    echo '![The page on a phone in the dark scheme: the heading, the period and the summary](docs/stats-phone.png)' \
        '![The first printed page: the summary and every chart in two columns](docs/stats-print.png)'
    echo
    echo 'A web server that serves it can forbid everything else with this header:'
    echo
    echo '```text'
    echo "Content-Security-Policy: default-src 'none'; style-src '$(tools/html/style_hash.py "$scratch/run/stats.html")'"
    echo '```'
    echo
} >"$scratch/block"
page_hash="$(sha256sum <"$scratch/run/stats.html" | cut -d' ' -f1)"
pictures=(docs/stats-page.png docs/stats-phone.png docs/stats-print.png)
hash_file=docs/stats-page.html.sha256
pictures_taken() {
    local each
    for each in "${pictures[@]}"; do
        [ -f "$each" ] || return 1
    done
    [ "$(cat "$hash_file" 2>/dev/null)" = "$page_hash" ]
}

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
    if ! pictures_taken; then
        echo "readme-pictures: ${pictures[*]} were not taken from the page tambrix writes now" \
            "(its hash is not the one in $hash_file); run scripts/readme-pictures.sh to take them again" >&2
        exit 1
    fi
    echo "readme-pictures: $readme shows the bulletins and the page tambrix writes for examples/callers.log"
    exit 0
fi
if cmp -s "$readme" "$scratch/README.md"; then
    echo "readme-pictures: $readme is up to date"
else
    # Written in place, so the file keeps its mode and stays a link if it is one.
    cat "$scratch/README.md" >"$readme"
    echo "readme-pictures: updated the bulletin pictures in $readme"
fi
if pictures_taken; then
    echo "readme-pictures: ${pictures[*]} are up to date"
else
    scripts/install-deps.sh html
    /usr/bin/python3 tools/html/browser_check.py "$scratch/run/stats.html" --pictures docs
    echo "$page_hash" >"$hash_file"
    echo "readme-pictures: took ${pictures[*]} again, from a page with the hash now in $hash_file"
fi
