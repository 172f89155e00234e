#!/usr/bin/env bash
# Makes every release artefact of the commit checked out into build/release/: the Debian
# packages for amd64 and arm64 (each checked by lintian), the Windows zip, and SHA256SUMS
# over them; beside them each package's .buildinfo, the versions of the toolchain it was
# built with, which a rebuild to the same bytes needs (not in SHA256SUMS: it holds the time
# of the build). Fails unless the version is the same everywhere it is written:
# CMakeLists.txt, `tambrix --version`, the manual page, CHANGELOG.md's newest entry,
# debian/changelog, the packages' changelog and control fields, and the version resource of
# the zip's tambrix.exe.
#
# Each artefact is the same, byte for byte, whoever builds it from the same commit
# (scripts/check-rebuild.sh tries that), so anyone can check a release against SHA256SUMS.
#
#   scripts/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/release

fail() {
    echo "scripts/release.sh: $*" >&2
    exit 1
}
if git rev-parse --git-dir >/dev/null 2>&1 && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    fail "the checkout has uncommitted changes; a release is made of a commit"
fi

version="$(sed -n 's/^project(tambrix VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
# version WHERE FOUND: fails unless FOUND is the version.
agrees() {
    [ "$2" = "$version" ] || fail "CMakeLists.txt says $version, $1 says '${2}'"
}
agrees "CHANGELOG.md's newest entry" "$(sed -n 's/^## \([^ ]*\) (.*/\1/p' CHANGELOG.md | head -1)"
agrees "the manual page's title line" "$(sed -n 's/^\.TH TAMBRIX 1 [^ ]* "TAMBRIX \([^"]*\)".*/\1/p' man/tambrix.1)"
debian_version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
agrees "debian/changelog's newest entry" "${debian_version%-*}"

scripts/package.sh --lintian
scripts/package.sh --lintian --arch arm64
scripts/windows-zip.sh >/dev/null

rm -rf "$out"
mkdir -p "$out"
debs=(build/package/tambrix_*.deb build/package-arm64/tambrix_*.deb)
cp "${debs[@]}" "${debs[@]/%.deb/.buildinfo}" "$out/"
cp build/windows-zip/tambrix-windows.zip "$out/tambrix-$version-windows.zip"

# What the built artefacts say of themselves.
revision="${debian_version##*-}"
contents="$(mktemp -d)"
trap 'rm -rf "$contents"' EXIT
for deb in "$out"/*.deb; do
    name="$(basename "$deb")"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version-$revision" ] ||
        fail "$name has the version '$(dpkg-deb -f "$deb" Version)', not $version-$revision"
    rm -rf "$contents/deb"
    dpkg-deb -x "$deb" "$contents/deb"
    agrees "$name's changelog" \
        "$(zcat "$contents/deb/usr/share/doc/tambrix/changelog.Debian.gz" | sed -n '1s/^tambrix (\(.*\)-[0-9]*) .*/\1/p')"
done
dpkg-deb -x "$out/tambrix_$version-${revision}_$(dpkg --print-architecture).deb" "$contents/native"
agrees "tambrix --version" "$("$contents/native/usr/bin/tambrix" --version | sed -n '1s/^tambrix //p')"
unzip -q "$out/tambrix-$version-windows.zip" CHANGELOG.md -d "$contents/zip"
agrees "the zip's CHANGELOG.md" "$(sed -n 's/^## \([^ ]*\) (.*/\1/p' "$contents/zip/CHANGELOG.md" | head -1)"
# What Windows shows in tambrix.exe's properties, read back from the exe's resources.
unzip -q "$out/tambrix-$version-windows.zip" tambrix.exe -d "$contents/zip"
resources="$(x86_64-w64-mingw32-windres -i "$contents/zip/tambrix.exe" -O rc)"
for field in FileVersion ProductVersion; do
    agrees "tambrix.exe's $field" "$(sed -n "s/^ *VALUE \"$field\", \"\(.*\)\"\$/\1/p" <<<"$resources")"
done

(cd "$out" && LC_ALL=C sha256sum -- *.deb *.zip >SHA256SUMS)
echo "release $version in $out/:"
cat "$out/SHA256SUMS"
