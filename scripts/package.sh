#!/usr/bin/env bash
# Builds the release Debian package into build/package/ from a clean build, with the
# hardening and the flags that Debian builds its own packages with, and checks that the
# binary in it is hardened and stripped. With --lintian, lintian checks the package too and
# any error or warning fails. With --arch arm64 it is the package for 64-bit ARM, built with
# the cross compiler of scripts/cross-test.sh into build/package-arm64/; its library
# dependencies are found in the cross libraries (it cannot be installed here to try it).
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
    arm64) triplet=aarch64-linux-gnu ;;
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
configure=(-DCMAKE_BUILD_TYPE=None -DTAMBRIX_BUILD_TESTS=OFF -DTAMBRIX_DEBIAN_PACKAGE=ON)
cpack_options=()
# The build machine's dpkg-buildflags, or those Debian builds that architecture's packages with.
buildflags() { dpkg-buildflags "$@"; }
if [ -n "$arch" ]; then
    scripts/cross-test.sh --install-only "$arch" >/dev/null
    out="build/package-$arch"
    history_deps="${TAMBRIX_DEPS_DIR:-build/deps}/$arch"
    configure+=(-C "$history_deps/deps.cmake" "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$arch.cmake")
    cpack_options+=(-D "CPACK_DEBIAN_PACKAGE_ARCHITECTURE=$arch")
    buildflags() { CC="$triplet-gcc" dpkg-architecture -a "$arch" -c dpkg-buildflags "$@"; }
fi
if [ -n "${TAMBRIX_PHONE:-}" ]; then
    configure+=("-DTAMBRIX_PHONE=$TAMBRIX_PHONE")
fi
rm -rf "$out"
mkdir -p "$out"
# hardening=+all: the default gives only partial RELRO; immediate binding (-z now) and PIE
# need +all. CMake reads CXXFLAGS but not CPPFLAGS, where _FORTIFY_SOURCE is.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(buildflags --get CXXFLAGS) $(buildflags --get CPPFLAGS)"
LDFLAGS="$(buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$out/build" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$out/build"
if [ -n "$arch" ]; then
    # CPack's dpkg-shlibdeps looks for the build machine's libraries; this one is told where
    # the target's are. Their shlibs name the packages for multiarch (libc6:arm64), which a
    # package for that architecture depends on by their plain names. The cross libstdc++
    # states no version; the C library's (2.36, Debian 12) is newer than any it needs.
    shlibdeps="$out/shlibdeps"
    mkdir -p "$shlibdeps/debian/tambrix/usr/bin" "$shlibdeps/debian/tambrix/DEBIAN"
    touch "$shlibdeps/debian/control"
    # SQLite's and zlib's arm64 packages are unpacked, not installed: their shlibs say which
    # package holds each library.
    cp "$history_deps/shlibs.local" "$shlibdeps/debian/shlibs.local"
    library_path="$(cat "$history_deps/library-path")"
    cp "$out/build/tambrix" "$shlibdeps/debian/tambrix/usr/bin/"
    depends="$(cd "$shlibdeps" && CC="$triplet-gcc" dpkg-architecture -a "$arch" -c \
        dpkg-shlibdeps -O -l"/usr/$triplet/lib" -l"$library_path" debian/tambrix/usr/bin/tambrix)"
    depends="$(sed -e 's/^shlibs:Depends=//' -e "s/:$arch//g" -e "s/-$arch-cross//g" <<<"$depends")"
    cpack_options+=(-D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D "CPACK_DEBIAN_PACKAGE_DEPENDS=$depends")
fi
cpack --config "$out/build/CPackConfig.cmake" -B "$PWD/$out/cpack" "${cpack_options[@]}" >/dev/null
mv "$out"/cpack/tambrix_*.deb "$out/"
rm -rf "$out/cpack" "$out/shlibdeps"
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
grep -q -- '-D_FORTIFY_SOURCE=[23]' "$out/build/compile_commands.json" || failures+=("not built with _FORTIFY_SOURCE")
shows '\.symtab' -S && failures+=("not stripped")
shows '\.comment' -S && failures+=("has a .comment section")
rm -rf "$contents"
# What the package must say and hold, for the architecture it is made for.
[ "$(dpkg-deb -f "$deb" Architecture)" = "${arch:-$native}" ] || failures+=("not for ${arch:-$native}")
depends="$(dpkg-deb -f "$deb" Depends)"
[[ "$depends" =~ (^|, )libc6\ \( && "$depends" =~ (^|, )libstdc\+\+6($|,|\ \() && "$depends" != *[:-]cross* ]] ||
    failures+=("depends on '$depends', not on libc6 and libstdc++6")
listing="$(dpkg-deb -c "$deb")"
for file in usr/bin/tambrix usr/share/man/man1/tambrix.1.gz usr/share/doc/tambrix/copyright \
    usr/share/doc/tambrix/changelog.Debian.gz; do
    grep -q " \./$file\$" <<<"$listing" || failures+=("has no /$file")
done
if [ ${#failures[@]} -gt 0 ]; then
    printf "scripts/package.sh: $deb: %s\n" "${failures[@]}" >&2
    exit 1
fi
echo "$deb: $(dpkg-deb -f "$deb" Version), Depends: $(dpkg-deb -f "$deb" Depends)"

if $lintian; then
    root=()
    if [ "$(id -u)" -eq 0 ]; then
        root=(--allow-root)
    fi
    lintian --fail-on error,warning "${root[@]}" "$deb"
    echo "lintian: no error and no warning"
fi
