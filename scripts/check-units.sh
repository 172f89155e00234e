#!/usr/bin/env bash
# Checks the systemd units that the installed .deb holds, where systemd need not run (CI, a
# chroot): systemd-analyze verify finds nothing wrong in the service and the timer of a board
# folder, also with the drop-in that the README shows; their exposure stays at most 1.0
# (systemd-analyze security --offline=yes); and the service's command line, run as systemd
# would run it, writes the bulletins of the sample log. As root, after the .deb is installed.
#
#   scripts/check-units.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh units
units=/lib/systemd/system
if [ ! -f "$units/tambrix@.service" ] || [ ! -f "$units/tambrix@.timer" ] || [ ! -f /etc/default/tambrix ]; then
    echo "scripts/check-units.sh: the .deb's units are not installed" >&2
    exit 1
fi

board="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-board.XXXXXX")"
instance="$(systemd-escape --path "$board")"
dropin="/etc/systemd/system/tambrix@$instance.service.d"
trap 'rm -rf "$board" "$dropin"' EXIT
failed=0

verify() {
    local found
    found="$(systemd-analyze verify "tambrix@$instance.service" "tambrix@$instance.timer" 2>&1)" || true
    if [ -n "$found" ]; then
        echo "systemd-analyze verify of tambrix@$instance.service and .timer $1:" >&2
        echo "$found" >&2
        failed=1
    fi
}
verify "as installed"
if ! systemd-analyze security --offline=yes --threshold=10 "tambrix@$instance.service" >"$board/security" 2>&1; then
    cat "$board/security" >&2
    echo "tambrix@$instance.service is more exposed than 1.0" >&2
    failed=1
fi
tail -n 1 "$board/security"
rm "$board/security"

# The README's drop-in for one board, with a user that every Debian has (systemd warns of nobody).
mkdir -p "$dropin"
sed -n '/^<!-- drop-in:begin -->$/,/^<!-- drop-in:end -->$/{/^```ini$/,/^```$/{/^```/d;p;};}' README.md |
    sed "s/^User=.*/User=daemon/" >"$dropin/board.conf"
if ! grep -q '^\[Service\]' "$dropin/board.conf"; then
    echo "README.md has no drop-in between <!-- drop-in:begin --> and <!-- drop-in:end -->" >&2
    failed=1
fi
verify "with the README's drop-in"
rm -rf "$dropin"

# The service's command as systemd runs it: /%I is the folder, $TAMBRIX_ARGS the words of
# /etc/default/tambrix split at blanks.
cp examples/callers.log "$board/"
command="$(sed -n 's/^ExecStart=//p' "$units/tambrix@.service")"
TAMBRIX_ARGS=
# shellcheck source=/dev/null
. /etc/default/tambrix
command="${command//\/%I/$board}"
read -r -a words <<<"${command//\$TAMBRIX_ARGS/$TAMBRIX_ARGS}"
output="$("${words[@]}" 2>&1)" || {
    echo "the service's command (${words[*]}) failed: $output" >&2
    failed=1
}
if [ -n "$output" ]; then
    echo "the service's command (${words[*]}) wrote: $output" >&2
    failed=1
fi
for expected in general.bul:1440 time.bul:1600 bullet.bul:1600 door.bul:1600; do
    if [ "$(wc -c <"$board/${expected%:*}" 2>/dev/null || echo 0)" -ne "${expected#*:}" ]; then
        echo "the service's command (${words[*]}) did not write ${expected%:*} of ${expected#*:} bytes" >&2
        failed=1
    fi
done
if [ "$failed" -eq 0 ]; then
    echo "tambrix@.service and tambrix@.timer: verified, and the service's command wrote the bulletins"
fi
exit "$failed"
