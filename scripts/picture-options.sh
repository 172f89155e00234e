# The command line of the scripts that draw the README's pictures, sourced by each:
# `[--check] [BINARY]`. Sets mode (write or check) and binary (a tambrix built with the
# program preset when none is given), and leaves the shell in the repository's top folder.
mode="write"
if [ "${1:-}" = "--check" ]; then
    mode="check"
    shift
fi
if [ $# -gt 1 ] || [[ "${1:-}" == -* ]]; then
    echo "usage: scripts/${0##*/} [--check] [tambrix binary]" >&2
    exit 2
fi
binary=
if [ $# -eq 1 ]; then
    binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
cd "$(dirname "$0")/.."

if [ -z "$binary" ]; then
    scripts/install-deps.sh program
    cmake --preset program >/dev/null
    cmake --build --preset program >/dev/null
    binary="$PWD/build/program/tambrix"
fi
