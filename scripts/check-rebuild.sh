#!/usr/bin/env bash
# Checks that a release artefact built here is the same, byte for byte, as the one a second
# build makes of the same commit in a fresh clone that differs in everything a build must not
# depend on: another folder (at another depth), other file times (each file its own, years
# back), umask 077 and the time zone Pacific/Kiritimati (UTC+14). Fails and names what
# differs unless the two are identical.
#
#   scripts/check-rebuild.sh deb [FILE]      FILE: default build/package/tambrix_*.deb
#   scripts/check-rebuild.sh arm64 [FILE]    FILE: default build/package-arm64/tambrix_*.deb
#   scripts/check-rebuild.sh zip [FILE]      FILE: default build/windows-zip/tambrix-windows.zip
#
# The clone is of the commit checked out, so FILE must have been built from it with nothing
# changed (as in CI, a fresh clone).
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
case "$kind" in
    deb)
        default=(build/package/tambrix_*.deb)
        build=(scripts/package.sh)
        made=build/package/tambrix_*.deb
        ;;
    arm64)
        default=(build/package-arm64/tambrix_*.deb)
        build=(scripts/package.sh --arch arm64)
        made=build/package-arm64/tambrix_*.deb
        ;;
    zip)
        default=(build/windows-zip/tambrix-windows.zip)
        build=(scripts/windows-zip.sh)
        made=build/windows-zip/tambrix-windows.zip
        ;;
    *)
        echo "usage: scripts/check-rebuild.sh deb|arm64|zip [FILE]" >&2
        exit 2
        ;;
esac
first="${2:-${default[0]}}"
if [ ! -f "$first" ]; then
    echo "scripts/check-rebuild.sh: no $first to compare with; build it first (${build[*]})" >&2
    exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "scripts/check-rebuild.sh: the checkout has changes that a clone of its commit would not" >&2
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-rebuild.XXXXXX")"
trap 'rm -rf "$work"' EXIT
clone="$work/somewhere/else/entirely/tambrix"
git clone -q --no-checkout . "$clone"
git -C "$clone" checkout -q --detach "$(git rev-parse HEAD)"
# Every file and folder its own time between 1996 and 2012, older than the commit.
find "$clone" -path "$clone/.git" -prune -o -print0 |
    while IFS= read -r -d '' path; do
        touch -h -d "@$((820454400 + (RANDOM * 32768 + RANDOM) % 500000000))" "$path"
    done
# The libraries a cross build links (scripts/build-deps.sh) are inputs, as the compiler is: the
# second build takes the same ones rather than making them again.
deps_dir="${TAMBRIX_DEPS_DIR:-$PWD/build/deps}"
(
    cd "$clone"
    umask 077
    TAMBRIX_DEPS_DIR="$deps_dir" TZ=Pacific/Kiritimati "${build[@]}" >"$work/build.log" 2>&1
) || {
    cat "$work/build.log" >&2
    echo "scripts/check-rebuild.sh: the second build failed" >&2
    exit 1
}
# shellcheck disable=SC2206  # the name is a pattern
second=($clone/$made)
if cmp -s "$first" "${second[0]}"; then
    echo "check-rebuild: $first is the same, byte for byte, when rebuilt ($(sha256sum <"$first" | cut -c1-16)...)"
    exit 0
fi
echo "scripts/check-rebuild.sh: $first differs from its rebuild in another clone:" >&2
cmp "$first" "${second[0]}" >&2 || true
case "$kind" in
    zip) diff <(unzip -Zv "$first") <(unzip -Zv "${second[0]}") >&2 || true ;;
    *) diff <(dpkg-deb -I "$first" && dpkg-deb -c "$first") <(dpkg-deb -I "${second[0]}" && dpkg-deb -c "${second[0]}") >&2 || true ;;
esac
exit 1
