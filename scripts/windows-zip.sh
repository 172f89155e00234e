#!/usr/bin/env bash
# Cross-builds the Windows console program with mingw-w64 and packs it, without running any
# test, into tambrix-windows.zip: tambrix.exe (stripped), the README of the Windows program
# (README.txt) with the LICENSE and CHANGELOG.md it names, the manual page as Windows text
# (tambrix.txt), the scheduled task (tambrix-task.xml, in UTF-16 as Task Scheduler writes
# one, and tambrix-task.cmd, which it runs) and the sample log (callers.log). Every text
# file has CR LF line ends; tests/windows/zip_test.sh checks what they say.
#
# The zip is the same, byte for byte, wherever and whenever it is made from the same commit:
# the linker and strip write SOURCE_DATE_EPOCH (scripts/source-date.sh) as the program's time
# stamp, and every entry has that time in UTC, a fixed mode, no extra field, in sorted order.
#
#   scripts/windows-zip.sh                   builds into build/windows-zip/, makes
#                                            build/windows-zip/tambrix-windows.zip
#   scripts/windows-zip.sh --from DIR        relinks tambrix.exe in DIR, a build configured
#                                            for Windows (scripts/windows-test.sh's), and
#                                            makes DIR/tambrix-windows.zip
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
umask 022
SOURCE_DATE_EPOCH="$(scripts/source-date.sh)"
export SOURCE_DATE_EPOCH
jobs="${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-8}}"

out="$root/build/windows-zip"
configure=yes
case "${1:-}" in
    "") ;;
    --from)
        if [ $# -ne 2 ] || [ ! -f "$2/CMakeCache.txt" ]; then
            echo "scripts/windows-zip.sh: --from needs a configured build folder" >&2
            exit 2
        fi
        out="$(realpath "$2")"
        configure=no
        ;;
    *)
        echo "usage: scripts/windows-zip.sh [--from BUILD_DIR]" >&2
        exit 2
        ;;
esac
scripts/install-deps.sh windows-zip

if [ "$configure" = yes ]; then
    # The JSON library's headers beside the build, without the rest of the build machine's.
    deps="$out/deps"
    rm -rf "$deps"
    mkdir -p "$deps/include" "$deps/share/cmake"
    cp -r /usr/include/nlohmann "$deps/include/"
    cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
    scripts/build-deps.sh windows
    # The options of scripts/windows-test.sh's build, less the tests: the same program.
    cmake -S . -B "$out" -G Ninja -C "${TAMBRIX_DEPS_DIR:-$root/build/deps}/windows/deps.cmake" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTAMBRIX_BUILD_TESTS=OFF \
        -Dnlohmann_json_DIR="$deps/share/cmake/nlohmann_json" >/dev/null
fi
# Linked again, so that the time stamp is this commit's even where an earlier build linked it.
rm -f "$out/tambrix.exe"
if ! cmake --build "$out" -j"$jobs" --target tambrix >"$out/zip-build.log"; then
    tail -40 "$out/zip-build.log" >&2
    exit 1
fi

zip="$out/tambrix-windows.zip"
package="$out/package"
rm -rf "$package" "$zip"
mkdir -p "$package"
x86_64-w64-mingw32-strip -o "$package/tambrix.exe" "$out/tambrix.exe"
# Text as Notepad and cmd read it: CR LF.
crlf() {
    sed 's/\r$//; s/$/\r/' "$1"
}
crlf packaging/windows/README.txt >"$package/README.txt"
crlf LICENSE >"$package/LICENSE"
crlf CHANGELOG.md >"$package/CHANGELOG.md"
crlf packaging/windows/tambrix-task.cmd >"$package/tambrix-task.cmd"
{
    printf '\xff\xfe'
    crlf packaging/windows/tambrix-task.xml | iconv -f UTF-8 -t UTF-16LE
} >"$package/tambrix-task.xml"
# The log as a board writes it, byte for byte.
cp examples/callers.log "$package/"
# The manual page as plain text, for a system without man, in its Windows form.
groff -man -Tutf8 -P-cbou -rwindows=1 man/tambrix.1 >"$package/tambrix.man"
crlf "$package/tambrix.man" >"$package/tambrix.txt"
rm "$package/tambrix.man"
chmod 0644 "$package"/*
chmod 0755 "$package/tambrix.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$package"/*
# zip writes local times: in UTC they are the same wherever it runs. -X leaves out the extra
# fields (Unix times, owners), -D the folder entry.
(cd "$package" && LC_ALL=C ls | LC_ALL=C sort | TZ=UTC zip -q -X -D "$zip" -@)
echo "$zip"
