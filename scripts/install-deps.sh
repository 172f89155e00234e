#!/usr/bin/env bash
# Installs what building and testing TAMBRIX needs and this machine lacks. As root it uses
# apt-get; as anyone else it names the packages to install and stops.
set -euo pipefail

# groff-base and mandoc lint the manual page; dpkg-dev lets CPack find the .deb's library dependencies.
# nlohmann-json3-dev writes the --json tallies.
# libclang-rt-dev holds the runtimes of libFuzzer and the sanitizers for clang.
packages=(cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev tmux locales groff-base mandoc dpkg-dev)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "tambrix: these packages are missing: ${missing[*]}" >&2
    echo "tambrix: install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
