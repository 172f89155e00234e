#!/usr/bin/env bash
# Builds the release Debian package into build/package/ from a clean build, with the
# hardening and the flags that Debian builds its own packages with, and checks that the
# binary in it is hardened and stripped. With --lintian, lintian checks the package too and
# any error or warning fails.
#
#   scripts/package.sh [--lintian]       makes build/package/tambrix_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
lintian=false
case "${1:-}" in
    "") ;;
    --lintian) lintian=true ;;
    *)
        echo "usage: scripts/package.sh [--lintian]" >&2
        exit 2
        ;;
esac
if $lintian; then
    scripts/install-deps.sh package lintian
else
    scripts/install-deps.sh package
fi

out=build/package
rm -rf "$out"
mkdir -p "$out"
# hardening=+all: the default gives only partial RELRO; immediate binding (-z now) and PIE
# need +all. CMake reads CXXFLAGS but not CPPFLAGS, where _FORTIFY_SOURCE is.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DTAMBRIX_BUILD_TESTS=OFF -DTAMBRIX_DEBIAN_PACKAGE=ON >/dev/null
cmake --build "$out/build"
cpack --config "$out/build/CPackConfig.cmake" -B "$PWD/$out/cpack" >/dev/null
mv "$out"/cpack/tambrix_*.deb "$out/"
rm -rf "$out/cpack"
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
if [ ${#failures[@]} -gt 0 ]; then
    printf "scripts/package.sh: the binary in $deb: %s\n" "${failures[@]}" >&2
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
