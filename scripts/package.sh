#!/usr/bin/env bash
# Builds the release Debian package into build/package/ the Debian way: debian/ in a copy of
# the source (the files git knows, as they are now), `dpkg-buildpackage -us -uc -b` there,
# with the hardening and the flags of Debian's own packages (debian/rules). The .deb, its
# .buildinfo (the versions of the toolchain it was built with) and its .changes land in
# build/package/. Checks that the binary in it is hardened and stripped. With --lintian,
# lintian checks the package and the source package (made beside it, from the same copy)
# too, and any error or warning fails. With --arch arm64 it is the package for 64-bit ARM,
# built with the cross compiler of scripts/cross-test.sh into build/package-arm64/ (its
# build dependencies are not checked: the cross compiler's libraries stand for the target's
# packages, and it cannot be installed here to try it).
#
# The package is the same, byte for byte, wherever and whenever it is built from the same
# commit: every time in it is SOURCE_DATE_EPOCH (scripts/source-date.sh: the last commit's
# time unless given), and the modes are those of umask 022, whatever the caller's. A
# TAMBRIX_PHONE in the environment is the number the banner shows.
#
#   scripts/package.sh [--lintian] [--arch arm64]    makes build/package*/tambrix_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
SOURCE_DATE_EPOCH="$(scripts/source-date.sh)"
export SOURCE_DATE_EPOCH
lintian=false
arch=
while [ $# -gt 0 ]; do
    case "$1" in
        --lintian) lintian=true ;;
        --arch)
            [ $# -ge 2 ] || set -- "$1" bad
            arch="$2"
            shift
            ;;
        *) arch=bad ;;
    esac
    shift
done
native="$(dpkg --print-architecture)"
case "${arch:-$native}" in
    "$native") arch="" ;;
    arm64) ;;
    *)
        echo "usage: scripts/package.sh [--lintian] [--arch arm64]" >&2
        exit 2
        ;;
esac
if $lintian; then
    scripts/install-deps.sh package lintian
else
    scripts/install-deps.sh package
fi

out=build/package
dpkg_options=()
if [ -n "$arch" ]; then
    scripts/cross-test.sh --install-only "$arch" >/dev/null
    out="build/package-$arch"
    dpkg_options+=(-a "$arch" -d)
    # The libraries a cross build links (scripts/build-deps.sh), for debian/rules, which
    # runs in a copy of the source.
    TAMBRIX_DEPS_DIR="$(realpath "${TAMBRIX_DEPS_DIR:-build/deps}")"
    export TAMBRIX_DEPS_DIR
fi
version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
upstream="${version%-*}"
rm -rf "$out"
mkdir -p "$out"
# copy FOLDER: the files of the source as git has them (tracked, and new ones not ignored),
# with the modes of umask 022 and every time SOURCE_DATE_EPOCH.
copy() {
    mkdir -p "$1"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [ -e "$file" ] || [ -L "$file" ]; then
                printf '%s\0' "$file"
            fi
        done |
        tar --null -T - -cf - | tar -xf - --no-same-permissions --no-same-owner -C "$1"
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
source="$out/tambrix-$upstream"
copy "$source"
(cd "$source" && dpkg-buildpackage -us -uc -b -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${dpkg_options[@]}") \
    >"$out/build.log" 2>&1 || {
    tail -40 "$out/build.log" >&2
    echo "scripts/package.sh: dpkg-buildpackage failed; see $out/build.log" >&2
    exit 1
}
deb="$(echo "$out"/tambrix_*.deb)"

# What the package's binary must show: PIE, full RELRO with immediate binding, the stack
# protector, fortified calls built in, no symbols and no .comment.
contents="$out/contents"
dpkg-deb -x "$deb" "$contents"
binary="$contents/usr/bin/tambrix"
failures=()
# The whole listing first: grep -q stopping early would fail the pipeline under pipefail.
shows() {
    local listing
    listing="$(readelf -W "$2" "$binary")"
    grep -q -- "$1" <<<"$listing"
}
shows 'Type: *DYN' -h || failures+=("not a position-independent executable")
shows GNU_RELRO -l || failures+=("no RELRO")
shows 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' -d || failures+=("no immediate binding")
shows __stack_chk_fail --dyn-syms || failures+=("no stack protector")
grep -q -- '-D_FORTIFY_SOURCE=[23]' "$source"/obj-*/compile_commands.json || failures+=("not built with _FORTIFY_SOURCE")
shows '\.symtab' -S && failures+=("not stripped")
shows '\.comment' -S && failures+=("has a .comment section")
rm -rf "$contents"
# What the package must say and hold, for the architecture it is made for.
[ "$(dpkg-deb -f "$deb" Architecture)" = "${arch:-$native}" ] || failures+=("not for ${arch:-$native}")
depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" =~ (^|, )libc6\ \( && "$depends" =~ (^|, )libstdc\+\+6($|,|\ \() && "$depends" != *[:-]cross* ]] ||
    failures+=("depends on '$depends', not on libc6 and libstdc++6")
# debian/copyright holds LICENSE as the machine-readable format writes it: its holder, and its
# text indented by one blank with its empty lines as " .".
holder="$(sed -n 's/^Copyright (c) /Copyright: /p' LICENSE)"
text="$(sed -e '1,/^Copyright (c)/d' -e '/./,$!d' -e 's/^$/./' -e 's/^/ /' LICENSE)"
copyright="$(cat debian/copyright)"
[[ -n "$holder" && "$copyright" == *"$holder"* && "$copyright" == *"$text" ]] ||
    failures+=("debian/copyright does not hold LICENSE's holder and text")
listing="$(dpkg-deb -c "$deb")"
for file in usr/bin/tambrix usr/share/man/man1/tambrix.1.gz usr/share/doc/tambrix/copyright \
    usr/share/doc/tambrix/changelog.Debian.gz usr/share/bash-completion/completions/tambrix \
    lib/systemd/system/tambrix@.service lib/systemd/system/tambrix@.timer etc/default/tambrix; do
    grep -q " \./$file\$" <<<"$listing" || failures+=("has no /$file")
done
if [ ${#failures[@]} -gt 0 ]; then
    printf "scripts/package.sh: $deb: %s\n" "${failures[@]}" >&2
    exit 1
fi
echo "$deb: $(dpkg-deb -f "$deb" Version), Depends: $(dpkg-deb -f "$deb" Depends)"

if $lintian; then
    # The source package, from a copy of its own: the upstream tarball without debian/.
    mkdir -p "$out/source"
    copy "$out/source/tambrix-$upstream"
    tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --exclude="tambrix-$upstream/debian" \
        -C "$out/source" -cf - "tambrix-$upstream" | xz -9 >"$out/source/tambrix_$upstream.orig.tar.xz"
    (cd "$out/source" && dpkg-source -b "tambrix-$upstream") >"$out/source.log" 2>&1 || {
        cat "$out/source.log" >&2
        echo "scripts/package.sh: dpkg-source -b failed" >&2
        exit 1
    }
    root=()
    if [ "$(id -u)" -eq 0 ]; then
        root=(--allow-root)
    fi
    lintian --fail-on error,warning "${root[@]}" "$out"/tambrix_*.changes "$out/source/tambrix_$version.dsc"
    echo "lintian: no error and no warning in the package and the source package"
fi
