#!/usr/bin/env bash
# Cross-builds tambrix and its tests for another architecture and runs them under qemu's
# user-mode emulator: arm64 (the small boards many systems run on) or s390x (big-endian, the
# test of every byte-order assumption). Installs what it needs through Debian multiarch, builds
# into build/cross-ARCH/ (the program at build/cross-ARCH/tambrix), then
#   1. runs the in-process tests (ctest, each test program under qemu);
#   2. runs the cross tambrix and a native one over the sample log and logs with odd bytes,
#      and fails unless both write the same bulletins and end with the same exit statuses;
#   3. checks the README's pictures of the bulletins against what the cross tambrix writes;
#   4. for arm64, makes the release package (scripts/package.sh --arch arm64) and checks it
#      with lintian: installing it would need binfmt_misc too.
# JOBS (default CMAKE_BUILD_PARALLEL_LEVEL, else 8) limits the parallel compiles and tests.
#
#   scripts/cross-test.sh [--install-only] arm64|s390x
#
# --install-only installs and stops: CI installs everything before its steps run at once, so
# that no install holds dpkg's lock while another step needs it.
set -euo pipefail
cd "$(dirname "$0")/.."

install_only=no
if [ "${1:-}" = --install-only ]; then
    install_only=yes
    shift
fi
arch="${1:-}"
case "$arch" in
arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
s390x) triplet=s390x-linux-gnu qemu=qemu-s390x ;;
*)
    echo "usage: scripts/cross-test.sh [--install-only] arm64|s390x" >&2
    exit 2
    ;;
esac
jobs="${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-8}}"
build="build/cross-$arch"
started=$SECONDS
step_started=$SECONDS
step() {
    echo "== cross $arch: $1 in $((SECONDS - step_started)) s"
    step_started=$SECONDS
}

# The cross compiler, qemu, and GoogleTest built for the target (its headers are the same for
# every architecture). Two of these scripts may install at once: the lock keeps them in turn.
install_cross_deps() {
    scripts/install-deps.sh program deps
    local packages=("g++-$triplet" qemu-user "libgtest-dev:$arch" "libgmock-dev:$arch") missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "cross-test: these packages are missing: ${missing[*]}" >&2
        echo "cross-test: install them with: sudo dpkg --add-architecture $arch &&" \
            "sudo apt-get update && sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    (
        flock 9
        if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            dpkg --add-architecture "$arch"
        fi
        echo "installing ${missing[*]}"
        apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
        apt-get -q -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" >/dev/null
    ) 9>/var/lock/tambrix-cross-install.lock
}
install_cross_deps
# SQLite, zlib and xxHash for the target, made once and reused by every later call.
scripts/build-deps.sh "$arch"
deps="${TAMBRIX_DEPS_DIR:-build/deps}/$arch"
# qemu takes the target's C library from /usr/<triplet> (libc6-<arch>-cross); a multiarch
# libc6:<arch>, of another version, would be found through the machine's library cache and
# mixed with it, and every fork would hang.
if dpkg-query -W -f='${Status}' "libc6:$arch" 2>/dev/null | grep -q 'install ok installed'; then
    echo "cross-test: libc6:$arch is installed; qemu would mix it with the cross C library in" \
        "/usr/$triplet. Remove it (apt-get remove libc6:$arch) to run the cross tests." >&2
    exit 1
fi
step "installed what it needs"
if [ "$install_only" = yes ]; then
    exit 0
fi

# Only what the tests use: the program and the kinds of tests that run inside their own test
# program. The binary and terminal tests start tambrix or tmux as children, and a foreign binary
# started that way cannot run without binfmt_misc; step 2 starts the cross tambrix under qemu.
# The default build's optimisation without its debug information, which costs a quarter of
# the compile time.
release=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja --fresh -C "$deps/deps.cmake" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch.cmake" \
    "${release[@]}" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "-DTAMBRIX_TEST_KINDS=inprocess;posix" >"$build/configure.log" ||
    { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" >"$build/build.log" || { tail -50 "$build/build.log" >&2; exit 1; }
# The native program to compare with, and nothing more of the native build.
cmake -S . -B "$build/native" -G Ninja --fresh "${release[@]}" -DTAMBRIX_BUILD_TESTS=OFF \
    >"$build/native.log" || { cat "$build/native.log" >&2; exit 1; }
cmake --build "$build/native" -j "$jobs" --target tambrix >>"$build/native.log" ||
    { tail -50 "$build/native.log" >&2; exit 1; }
step "built"

echo "cross-test: the binary and terminal tests are left out here: they start tambrix or tmux," \
    "which cannot start a program built for $arch without binfmt_misc"
# The whole list of passed tests says little here; the summary and any failure say it all.
if ! ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error >"$build/ctest.log" 2>&1; then
    grep -v ' Passed ' "$build/ctest.log" | tail -200 >&2
    exit 1
fi
sed -n '/tests passed/,$p' "$build/ctest.log"
step "ran the in-process tests under $qemu"

emulated=("$qemu" -L "/usr/$triplet")
# The target's own shared libraries (arm64's SQLite and zlib) from their private root, for the
# emulated program alone.
if [ -f "$deps/library-path" ]; then
    emulated+=(-E "LD_LIBRARY_PATH=$(cat "$deps/library-path")")
fi
scripts/compare-runs.sh "$build/native/tambrix" -- "${emulated[@]}" "$build/tambrix"
step "compared the $arch tambrix with the native one"

# readme-pictures.sh runs a program of its own: this one starts the cross tambrix under qemu.
wrapper="$build/tambrix-under-qemu"
printf '#!/bin/sh\nexec %s %s "$@"\n' "${emulated[*]}" "$(realpath "$build/tambrix")" >"$wrapper"
chmod +x "$wrapper"
scripts/readme-pictures.sh --check "$wrapper"
step "checked the README pictures"
if [ "$arch" = arm64 ]; then
    scripts/package.sh --lintian --arch arm64 | tail -2
    step "made and checked the $arch package"
fi
echo "cross-test: $arch passed in $((SECONDS - started)) s"
