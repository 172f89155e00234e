#!/usr/bin/env bash
# The history's libraries (SQLite, zlib, xxHash) for a build that cannot use the build
# machine's own, all from Debian, into DEPS/ARCH (DEPS: $TAMBRIX_DEPS_DIR, else build/deps),
# with DEPS/ARCH/deps.cmake for the build's `cmake -C`:
#
#   arm64    Debian's arm64 packages (libsqlite3-dev, zlib1g-dev, libxxhash-dev and the
#            libraries they hold), downloaded and unpacked into a private root, never
#            installed: installing them would pull libc6:arm64, which breaks the qemu tests. The
#            program links to libsqlite3.so.0 and libz.so.1 as the arm64 package finds them;
#            DEPS/arm64/shlibs.local tells dpkg-shlibdeps which packages hold them.
#   s390x    static libraries built with the cross compiler from Debian's source packages
#   windows  SQLite the same way with mingw-w64; zlib from Debian's libz-mingw-w64-dev
#
# The sources come from Debian's deb-src lists through apt state of this script's own (the
# machine's sources are left as they are), and each upstream tarball is checked against its
# SHA-256 below: a new Debian revision of the same release builds, another release stops here
# with its name, to be checked and written in. Each ARCH is made once per inputs (a stamp of
# them), so CI makes each before its steps and every step reuses it.
#
#   scripts/build-deps.sh arm64|s390x|windows
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
arch="${1:-}"
case "$arch" in
arm64) triplet=aarch64-linux-gnu ;;
s390x) triplet=s390x-linux-gnu cc=s390x-linux-gnu-gcc ar=s390x-linux-gnu-ar ;;
windows) triplet=x86_64-w64-mingw32 cc=x86_64-w64-mingw32-gcc-posix ar=x86_64-w64-mingw32-ar ;;
*)
    echo "usage: scripts/build-deps.sh arm64|s390x|windows" >&2
    exit 2
    ;;
esac
deps_root="${TAMBRIX_DEPS_DIR:-$root/build/deps}"
mkdir -p "$deps_root"
deps_root="$(realpath "$deps_root")"
out="$deps_root/$arch"

# The upstream releases this script was checked with.
declare -A orig_sha256=(
    [sqlite3_3.40.1.orig.tar.xz]=aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655
    [zlib_1.2.13.dfsg.orig.tar.bz2]=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1
    [xxhash_0.8.1.orig.tar.gz]=3bb6b7d6f30c591dd65aaaff1c8b7a5b94d81687998ca9400082c739a690436c
)
# One build of SQLite for both static targets: no extensions loaded at run time, so no dlopen.
sqlite_flags=(-O2 -DSQLITE_OMIT_LOAD_EXTENSION)

case "$arch" in
arm64) stamp_of_tools="$(dpkg-query -W -f='${Version}\n' libc6-arm64-cross 2>/dev/null || true)" ;;
*) stamp_of_tools="$("$cc" --version | head -1)" ;;
esac
stamp="$(sha256sum "$0" | cut -c1-64) $stamp_of_tools"
if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$stamp" ]; then
    exit 0
fi
started=$SECONDS
rm -rf "$out"
work="$out.work"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# apt with lists of its own: Debian's deb-src entries for the machine's release.
apt_state="$deps_root/apt"
apt_options=(-q -o "Dir::Etc::SourceList=$apt_state/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache" -o APT::Sandbox::User=root)
sources() {
    if [ -f "$apt_state/lists/ready" ]; then
        return
    fi
    mkdir -p "$apt_state/lists/partial" "$apt_state/cache"
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    cat >"$apt_state/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main
EOF
    apt-get "${apt_options[@]}" update >/dev/null
    touch "$apt_state/lists/ready"
}
# source PACKAGE: Debian's source package, unpacked with its patches into ./PACKAGE.
source_package() {
    local package="$1" orig
    sources
    mkdir -p "dl-$package"
    (cd "dl-$package" && apt-get "${apt_options[@]}" source --download-only "$package" >/dev/null 2>&1) ||
        { echo "build-deps: could not fetch Debian's source of $package" >&2; exit 1; }
    for orig in "dl-$package"/*.orig.tar.*; do
        local name="${orig##*/}"
        if [[ "$name" == *-www.* ]]; then
            continue
        fi
        if [ -z "${orig_sha256[$name]:-}" ]; then
            echo "build-deps: Debian's $package is now $name, which this script has not checked:" \
                "check it and write its SHA-256 into scripts/build-deps.sh" >&2
            exit 1
        fi
        if [ "$(sha256sum <"$orig" | cut -c1-64)" != "${orig_sha256[$name]}" ]; then
            echo "build-deps: $name is not the tarball this script was checked with" >&2
            exit 1
        fi
    done
    # apt checked the files against Debian's signed lists; dpkg-source checks them against the
    # .dsc (the keyring to check its signature again is not needed for that).
    dpkg-source -x "dl-$package"/*.dsc "$package" >"dl-$package/unpack.log" 2>&1 ||
        { cat "dl-$package/unpack.log" >&2; exit 1; }
}
sqlite_static() {
    source_package sqlite3
    # The amalgamation, made on this machine with its own compiler and tclsh: one C file.
    (cd sqlite3 && ./configure --disable-tcl >configure.log 2>&1 && make sqlite3.c >make.log 2>&1) ||
        { tail -20 sqlite3/configure.log sqlite3/make.log >&2; exit 1; }
    mkdir -p "$out/include" "$out/lib"
    "$cc" "${sqlite_flags[@]}" -c sqlite3/sqlite3.c -o sqlite3.o
    "$ar" rcD "$out/lib/libsqlite3.a" sqlite3.o
    cp sqlite3/sqlite3.h "$out/include/"
}
xxhash_header() {
    source_package xxhash
    mkdir -p "$out/include"
    cp xxhash/xxhash.h "$out/include/"
}

# deps_cmake INCLUDE SQLITE ZLIB_INCLUDE ZLIB: the cache entries that the build's
# find_package and find_path calls take as found (SQLite's and xxHash's headers in INCLUDE).
deps_cmake() {
    cat >"$out/deps.cmake" <<EOF
set(SQLite3_INCLUDE_DIR "$1" CACHE PATH "")
set(SQLite3_LIBRARY "$2" CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR "$3" CACHE PATH "")
set(ZLIB_LIBRARY "$4" CACHE FILEPATH "")
set(XXHASH_INCLUDE_DIR "$1" CACHE PATH "")
EOF
}

case "$arch" in
arm64)
    packages=(libsqlite3-dev:arm64 libsqlite3-0:arm64 zlib1g-dev:arm64 zlib1g:arm64 libxxhash-dev:arm64)
    apt-get -q download "${packages[@]}" >/dev/null 2>&1 ||
        { echo "build-deps: could not download ${packages[*]} (run scripts/cross-test.sh --install-only arm64 first)" >&2; exit 1; }
    mkdir -p "$out/root"
    : >"$out/shlibs.local"
    for deb in ./*.deb; do
        dpkg-deb -x "$deb" "$out/root"
        dpkg-deb -e "$deb" control
        if [ -f control/shlibs ]; then
            cat control/shlibs >>"$out/shlibs.local"
        fi
        rm -rf control
    done
    usr="$out/root/usr"
    libs="$usr/lib/$triplet"
    # One folder of libraries, as a merged /usr has it: zlib1g's are under /lib, and the
    # development links point there by absolute names, which here would leave the root.
    if [ -d "$out/root/lib/$triplet" ]; then
        mv "$out/root/lib/$triplet"/* "$libs/"
    fi
    for link in "$libs"/*; do
        if [ -L "$link" ] && [[ "$(readlink "$link")" == /* ]]; then
            ln -sfn "$(basename "$(readlink "$link")")" "$link"
        fi
    done
    deps_cmake "$usr/include" "$libs/libsqlite3.so" "$usr/include" "$libs/libz.so"
    echo "set(TAMBRIX_CROSS_LIBRARY_PATH \"$libs\" CACHE PATH \"\")" >>"$out/deps.cmake"
    echo "$libs" >"$out/library-path"
    ;;
s390x)
    # The amalgamation has no configure to find usleep, and without it a busy history is
    # tried again only once a second: a wait shorter than that would give up at the first try.
    sqlite_flags+=(-DHAVE_USLEEP=1)
    sqlite_static
    xxhash_header
    source_package zlib
    (cd zlib && CHOST="$triplet" CFLAGS=-O2 ./configure --static --prefix="$out" >configure.log &&
        make -j4 libz.a >make.log && cp libz.a "$out/lib/" && cp zlib.h zconf.h "$out/include/") ||
        { tail -20 zlib/configure.log zlib/make.log >&2; exit 1; }
    deps_cmake "$out/include" "$out/lib/libsqlite3.a" "$out/include" "$out/lib/libz.a"
    ;;
windows)
    sqlite_static
    xxhash_header
    # Debian's own mingw-w64 build of zlib; its static library, so the .exe needs no zlib1.dll.
    deps_cmake "$out/include" "$out/lib/libsqlite3.a" "/usr/$triplet/include" "/usr/$triplet/lib/libz.a"
    ;;
esac
# With its libraries there, the build has --history as the native one has.
echo 'set(TAMBRIX_HISTORY ON CACHE BOOL "")' >>"$out/deps.cmake"
cd "$root"
rm -rf "$work"
echo "$stamp" >"$out/stamp"
echo "build-deps: $arch in $out, made in $((SECONDS - started)) s"
