#!/usr/bin/env bash
# Checks the systemd units that the installed .deb holds, where systemd need not run (CI, a
# chroot): systemd-analyze verify finds nothing wrong in the service and the timer of a board
# folder, also with the drop-in that the README shows; their exposure stays at most 1.0
# (systemd-analyze security --offline=yes); and the service's command line, run as systemd
# would run it for a board's user (no capabilities, the unit's system-call filter applied by
# scripts/unit-filter.py), writes the bulletins of the sample log and the board's history, and
# a bulletin that was there keeps its owner, its group and its mode. As root, after the .deb
# is installed.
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
tools=
trap 'rm -rf "$board" "$dropin" "$tools"' EXIT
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
# /etc/default/tambrix split at blanks; as a board's user (daemon, in a group of the board's
# software, 4242 here), with no capabilities and the unit's system-call filter. The general
# bulletin is there already, the user's and readable by that group only.
cp examples/callers.log "$board/"
chmod 0644 "$board/callers.log"
printf 'old\r\n' >"$board/general.bul"
chown daemon:4242 "$board/general.bul"
chmod 0640 "$board/general.bul"
chown daemon "$board"
command="$(sed -n 's/^ExecStart=//p' "$units/tambrix@.service")"
TAMBRIX_ARGS=
# shellcheck source=/dev/null
. /etc/default/tambrix
command="${command//\/%I/$board}"
read -r -a words <<<"${command//\$TAMBRIX_ARGS/$TAMBRIX_ARGS}"
# The filter's script from a folder that the user may read, as the checkout may not be.
tools="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-tools.XXXXXX")"
install -m 0755 scripts/unit-filter.py "$tools/"
chmod 0755 "$tools"
output="$(setpriv --reuid=daemon --regid=daemon --groups=4242 --inh-caps=-all --bounding-set=-all --no-new-privs \
    "$tools/unit-filter.py" "$units/tambrix@.service" "${words[@]}" 2>&1)" || {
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
# The installed words keep the board's calls in its folder, in a file of the run's user.
if [ "$(stat -c '%U' "$board/history.db" 2>/dev/null)" != daemon ]; then
    echo "the service's command (${words[*]}) made no history.db of the board's user" >&2
    failed=1
fi
kept="$(stat -c '%U %g %a' "$board/general.bul")"
if [ "$kept" != "daemon 4242 640" ]; then
    echo "the service's command (${words[*]}) left general.bul as '$kept', not 'daemon 4242 640'" >&2
    failed=1
fi
if [ "$failed" -eq 0 ]; then
    echo "tambrix@.service and tambrix@.timer: verified; the service's command, under its filter, wrote the bulletins and kept general.bul's group"
fi
exit "$failed"
