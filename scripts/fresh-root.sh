#!/usr/bin/env bash
# Tries this commit as a new user would on a fresh Debian machine: makes a minimal Debian
# root (debootstrap --variant=minbase) with this machine's Debian sources, its -updates and
# -security suites included, adds git and ca-certificates and nothing else, clones the
# commit into /root there, and runs the README's two commands exactly as its marked block
# has them, then scripts/lint.sh and scripts/coverage.sh as a contributor would, then
# scripts/package.sh --lintian, installs the .deb as the README does and checks its systemd
# units (scripts/check-units.sh): as root, with no terminal; then boots the root with
# systemd-nspawn to try the package under systemd (scripts/check-booted.sh). Fails when any
# of them fails. As root only (debootstrap, chroot, mounts and the container).
#
#   scripts/fresh-root.sh          KEEP_ROOT=1 keeps the root for a look after the run
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/fresh-root.sh: needs root (debootstrap, chroot and mounts)" >&2
    exit 1
fi
scripts/install-deps.sh fresh
started=$SECONDS
phase() {
    echo "fresh root, $((SECONDS - started)) s in: $1"
}

# The README's two commands: the sh block between its fresh-machine markers.
commands="$(sed -n '/^<!-- fresh-machine:begin -->$/,/^<!-- fresh-machine:end -->$/p' README.md |
    sed -n '/^```sh$/,/^```$/{/^```/d;p;}')"
if [ "$(grep -c . <<<"$commands")" -ne 2 ]; then
    echo "scripts/fresh-root.sh: README.md has no block of two commands between <!-- fresh-machine:begin --> and <!-- fresh-machine:end -->" >&2
    exit 1
fi

# This machine's sources of its own Debian release, by suite.
. /etc/os-release
release="$VERSION_CODENAME"
declare -A components=()
mirror=
while read -r uri suite component; do
    if [[ "$suite" =~ ^$release(-updates|-security)?$ ]]; then
        key="${uri%/} $suite"
        if [[ " ${components[$key]:-} " != *" $component "* ]]; then
            components[$key]="${components[$key]:+${components[$key]} }$component"
        fi
        if [ "$suite" = "$release" ] && [ -z "$mirror" ]; then
            mirror="${uri%/}"
        fi
    fi
done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' | sort -u)
if [ -z "$mirror" ]; then
    echo "scripts/fresh-root.sh: this machine has no apt source for $release" >&2
    exit 1
fi
# A fresh machine has the updates and the security suite, whatever this one lacks.
suites="$(printf '%s\n' "${!components[@]}")"
if ! grep -q " $release-updates$" <<<"$suites"; then
    components["$mirror $release-updates"]=main
fi
if ! grep -q " $release-security$" <<<"$suites"; then
    components["${mirror%/debian}/debian-security $release-security"]=main
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-fresh-root.XXXXXX")"
# The root of the new system: every user must be able to walk through it.
chmod 0755 "$root"
mounts=()
# Ends what the tests left running in the root (a terminal server), which would keep its
# mounts busy, and takes the mounts off.
release_root() {
    local pid
    for pid in $(ls /proc | grep '^[0-9]*$'); do
        if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" || true
    done
    mounts=()
}
cleanup() {
    local status=$?
    release_root
    if grep -q " $root/" /proc/mounts; then
        echo "scripts/fresh-root.sh: still mounted under $root, left in place:" >&2
        grep " $root/" /proc/mounts >&2
        status=1
    elif [ "${KEEP_ROOT:-0}" = 1 ]; then
        echo "the root is kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

phase "debootstrap --variant=minbase $release from $mirror"
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    cat "$root.debootstrap.log" >&2
    rm -f "$root.debootstrap.log"
    exit 1
}
rm -f "$root.debootstrap.log"

rm -f "$root/etc/apt/sources.list"
for key in $(printf '%s\n' "${!components[@]}" | sort | tr ' ' '|'); do
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n' \
        "${key%|*}" "${key#*|}" "${components[${key/|/ }]}"
done >"$root/etc/apt/sources.list.d/debian.sources"
echo "apt sources of the root:"
sed 's/^/    /' "$root/etc/apt/sources.list.d/debian.sources"

# /proc, and a /dev of its own with the usual devices and a private set of terminals, so that
# nothing of this machine's /dev can be touched through the root.
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
mount -t tmpfs -o mode=0755,nosuid dev "$root/dev"
mounts+=("$root/dev")
for device in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$device"
    mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
done
mkdir -m 0755 "$root/dev/pts"
mkdir -m 1777 "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mounts+=("$root/dev/pts")
ln -s pts/ptmx "$root/dev/ptmx"

# A login's environment, and no terminal. The number of build jobs goes along where it is set.
in_root() {
    local jobs=()
    if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
        jobs=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
    fi
    setsid -w chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        "${jobs[@]}" /bin/bash -euo pipefail -c "$1" </dev/null
}

phase "git and ca-certificates"
in_root 'export DEBIAN_FRONTEND=noninteractive
    apt-get -q update >/dev/null
    apt-get -q install -y --no-install-recommends git ca-certificates >/dev/null'

commit="$(git rev-parse HEAD)"
git bundle create "$root/tmp/tambrix.bundle" HEAD 2>/dev/null
phase "clone $commit into /root/tambrix"
in_root "git clone -q /tmp/tambrix.bundle /root/tambrix 2>/dev/null && git -C /root/tambrix checkout -q --detach $commit
    rm /tmp/tambrix.bundle"

while IFS= read -r command; do
    phase "README: $command"
    in_root "cd /root/tambrix && $command"
done <<<"$commands"
# A contributor's scripts, which install what they need themselves: a need missing from
# scripts/install-deps.sh fails here. Coverage shows its steps and totals, or all it said.
phase "scripts/lint.sh"
in_root 'cd /root/tambrix && scripts/lint.sh'
phase "scripts/coverage.sh"
in_root 'cd /root/tambrix && scripts/coverage.sh >/tmp/coverage.log 2>&1 || { cat /tmp/coverage.log; exit 1; }
    grep -E "^(== |coverage: |TOTAL )" /tmp/coverage.log'
phase "scripts/package.sh --lintian"
in_root 'cd /root/tambrix && scripts/package.sh --lintian'
# The README's lines for the .deb, then its units; systemd need not run for the check.
phase "apt install the .deb, scripts/check-units.sh, apt remove -y"
in_root 'cd /root/tambrix
    apt install ./build/package/tambrix_*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
    scripts/check-units.sh
    apt remove -y tambrix >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
    apt install ./build/package/tambrix_*.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }'
# Then the root booted, with systemd running: a board's timer, its run, and the purge.
# systemd-nspawn mounts the root's /proc and /dev itself.
release_root
phase "scripts/check-booted.sh: the package under a booted systemd"
scripts/check-booted.sh "$root"
phase "all passed"
