#!/usr/bin/env bash
# Checks the --html page as its readers meet it: html-validate (its recommended rules) over
# the pages of the sample log, of a log of no callers and of hostile header words; then
# headless Chromium over each, with axe-core's WCAG 2 A and AA rules at 1280 x 900 and
# 390 x 844, light and dark, and the sample log's page under the Content-Security-Policy
# that the README gives, and printed on A4, on two sheets at most. Fails on any error or
# violation. The screenshots of the sample log's page are left in build/html-check/
# (stats-WIDTH-SCHEME.png).
#
#   scripts/html-check.sh [BINARY]     without BINARY it builds tambrix (program preset)
#
# Installs what it needs with scripts/install-deps.sh html.
set -euo pipefail
export LC_ALL=C.UTF-8

if [ $# -gt 1 ] || [[ "${1:-}" == -* ]]; then
    echo "usage: scripts/html-check.sh [tambrix binary]" >&2
    exit 2
fi
binary=
if [ $# -eq 1 ]; then
    binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
cd "$(dirname "$0")/.."
root="$PWD"
scripts/install-deps.sh html
if [ -z "$binary" ]; then
    scripts/install-deps.sh program
    cmake --preset program >/dev/null
    cmake --build --preset program >/dev/null
    binary="$root/build/program/tambrix"
fi

out="$root/build/html-check"
rm -rf "$out"
mkdir -p "$out"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-html-check.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# page NAME LOG ARGUMENT...: the page of a run over LOG with those arguments, as NAME.
page() {
    local name="$1" log="$2"
    shift 2
    rm -rf "$scratch/run"
    mkdir "$scratch/run"
    cp "$log" "$scratch/run/callers.log"
    (cd "$scratch/run" && "$binary" -q --html "$out/$name" "$@")
}
page sample.html examples/callers.log /G /T /B /D /P The Glimmerdowns BBS
: >"$scratch/empty.log"
page no-callers.html "$scratch/empty.log" /G /T /B /D
# A window after the log's last call: no calls, and the window's bounds.
page empty-window.html examples/callers.log --since 2026-11-01 /G /T
# 79 bytes of header words that would be markup, references, quotes and control bytes.
hostile=('</title><script>alert(1)</script>' '"><img' "src=x onerror='alert(1)'>" '&amp;&#0;' $'\x01\x1b[2J\x7f')
page hostile.html examples/callers.log /G /T /P "${hostile[@]}"
pages=("$out/sample.html" "$out/no-callers.html" "$out/empty-window.html" "$out/hostile.html")
for p in "${pages[@]}"; do
    echo "html-check: $(basename "$p"), $(wc -c <"$p") bytes"
done

echo "html-check: html-validate $(build/html-tools/node_modules/.bin/html-validate --version)"
build/html-tools/node_modules/.bin/html-validate --config tools/html/htmlvalidate.json --max-warnings 0 "${pages[@]}"
echo "html-check: html-validate found no error in ${#pages[@]} pages"

# The policy names the hash of the page's one style element, the same on every page.
policy="default-src 'none'; style-src '$(tools/html/style_hash.py "$out/sample.html")'"
axe=build/html-tools/node_modules/axe-core/axe.min.js
echo "html-check: axe-core $(node -p "require('./build/html-tools/node_modules/axe-core/package.json').version")"
/usr/bin/python3 tools/html/browser_check.py "$out/sample.html" --axe "$axe" --shots "$out" --csp "$policy" --most-pages 2
/usr/bin/python3 tools/html/browser_check.py "$out/no-callers.html" --axe "$axe"
/usr/bin/python3 tools/html/browser_check.py "$out/empty-window.html" --axe "$axe"
/usr/bin/python3 tools/html/browser_check.py "$out/hostile.html" --axe "$axe"
echo "html-check: every page passes; screenshots in build/html-check/"
