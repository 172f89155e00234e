#!/usr/bin/env bash
# Cross-builds the Windows console program (build/windows/tambrix.exe) with mingw-w64 and tests
# it under wine: the in-process tests that need no POSIX, then the real program against the
# Linux build on the sample log and on generated logs. Exits 0 only when every test passes.
# Also packs build/windows/tambrix-windows.zip (scripts/windows-zip.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="$root/build/windows"
jobs="${JOBS:-8}"

scripts/install-deps.sh windows

# Wine without a display, in a prefix of its own; no dialogs offering Mono or Gecko.
export WINEPREFIX="$out/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$out"
if [ ! -f "$WINEPREFIX/.tambrix-ready" ]; then
    echo "== wine prefix"
    wine wineboot --init >/dev/null 2>&1
    # No display here: with the null graphics driver no process tries one, and none hangs
    # on its way out waiting for a desktop that never comes.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.tambrix-ready"
fi
# One server for every wine process of the run, gone when the script ends. Its services
# are started by one process first: the tests start many at once, and a start of them all
# together can hang one of them.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p >/dev/null 2>&1 || true
wine wineboot >/dev/null 2>&1

toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# GoogleTest built for mingw from Debian's source package, once per toolchain and source;
# beside it the header-only JSON library, without the rest of the build machine's headers.
deps="$out/deps"
stamp="$(dpkg-query -W -f='${Version}' googletest g++-mingw-w64-x86-64 nlohmann-json3-dev | tr '\n' ' ')"
if [ ! -f "$deps/stamp" ] || [ "$(cat "$deps/stamp")" != "$stamp" ]; then
    echo "== GoogleTest for mingw"
    rm -rf "$deps" "$out/googletest"
    cmake -S /usr/src/googletest -B "$out/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
    cmake --build "$out/googletest" -j"$jobs" >/dev/null
    cmake --install "$out/googletest" >/dev/null
    mkdir -p "$deps/include" "$deps/share/cmake"
    cp -r /usr/include/nlohmann "$deps/include/"
    cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
    echo "$stamp" >"$deps/stamp"
fi

# SQLite, zlib and xxHash for mingw, made once and reused (scripts/build-deps.sh).
scripts/build-deps.sh windows
history_deps="${TAMBRIX_DEPS_DIR:-$root/build/deps}/windows/deps.cmake"

echo "== cross-build"
# RelWithDebInfo as the Linux preset: the same optimisation, so the same code is tested.
cmake -S . -B "$out" -G Ninja -C "$history_deps" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DGTest_DIR="$deps/lib/cmake/GTest" -Dnlohmann_json_DIR="$deps/share/cmake/nlohmann_json" \
    -DTAMBRIX_TEST_KINDS="inprocess;binary" >/dev/null
# Ninja tells of a failure on standard output, which is kept quiet otherwise.
if ! cmake --build "$out" -j"$jobs" >"$out/build.log"; then
    tail -40 "$out/build.log" >&2
    exit 1
fi
# Only the system's own DLLs: the C++ runtime and winpthreads are linked in.
dlls="$(x86_64-w64-mingw32-objdump -p "$out/tambrix.exe" | grep 'DLL Name')"
if grep -qiv -e kernel32 -e msvcrt -e shell32 -e user32 <<<"$dlls"; then
    echo "windows-test: tambrix.exe needs a DLL that Windows does not have:" >&2
    echo "$dlls" >&2
    exit 1
fi

echo "== tests under wine"
ctest --test-dir "$out" -j"$jobs" --output-on-failure --no-tests=error

echo "== the program under wine against the Linux build"
cmake -S . -B "$out/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$out/linux" -j"$jobs" --target tambrix >/dev/null
JOBS="$jobs" tests/windows/compare.sh "$out/linux/tambrix" "$out/tambrix.exe" "$out/compare"

if command -v clang-tidy >/dev/null; then
    echo "== clang-tidy of the Windows sources"
    # clang finds mingw's C headers by the compiler's name, its C++ headers only if told.
    cxx="$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -1)"
    findings="$out/clang-tidy.txt"
    status=0
    git ls-files -z 'src/*_windows.cpp' 'tests/*_windows*.cpp' |
        xargs -0 -P "$jobs" -n 1 clang-tidy -p "$out" --quiet --extra-arg=-isystem"$cxx" \
            --extra-arg=-isystem"$cxx/x86_64-w64-mingw32" >"$findings" 2>&1 || status=$?
    grep -v '^[0-9]* warnings generated\.$' "$findings" || true
    if [ "$status" -ne 0 ]; then
        exit 1
    fi
fi

echo "== zip"
JOBS="$jobs" scripts/windows-zip.sh --from "$out" >/dev/null
echo "== the zip's text, and its scheduled task under wine"
tests/windows/zip_test.sh "$out/tambrix-windows.zip" "$out/tests/task_probe.exe" "$out/zip-test"
echo "windows-test: all passed; $out/tambrix-windows.zip"
