#!/usr/bin/env bash
# Boots a Debian root that has the .deb installed (scripts/fresh-root.sh makes one) with
# systemd-nspawn, and tries the package under a running systemd as a sysop would: a board's
# timer enabled and its service started, for a board user whose general bulletin is in the
# group of the board's software (0640), which the run must keep; then the package purged,
# which must stop and disable the timer and leave nothing of it behind. The root gets
# systemd-sysv, a user and a group; fails when any step does. As root.
#
#   scripts/check-booted.sh ROOT
set -euo pipefail
cd "$(dirname "$0")/.."
root="${1:?usage: scripts/check-booted.sh ROOT}"
if ! command -v systemd-nspawn >/dev/null; then
    echo "scripts/check-booted.sh: no systemd-nspawn (scripts/install-deps.sh fresh)" >&2
    exit 1
fi
# The container's own /proc and /dev, as booted; not registered with a host systemd.
nspawn=(systemd-nspawn --quiet -D "$root" --register=no --keep-unit)
"${nspawn[@]}" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends \
    systemd-sysv >/dev/null

# What runs once the container has booted; its lines go to /root/booted.log, and the last
# one is "passed" when every check held.
cat >"$root/root/booted.sh" <<'EOF'
#!/bin/bash
set -uo pipefail
exec >/root/booted.log 2>&1
failed=0
check() {
    if ! eval "$1"; then
        echo "failed: $2"
        failed=1
    fi
}
groupadd bbs
useradd --groups bbs sysop
mkdir -p /srv/bbs
cp /usr/share/doc/tambrix/examples/callers.log /srv/bbs/
printf 'old\r\n' >/srv/bbs/general.bul
chown sysop:bbs /srv/bbs /srv/bbs/general.bul
chmod 0640 /srv/bbs/general.bul
instance="$(systemd-escape --path /srv/bbs)"
mkdir -p "/etc/systemd/system/tambrix@$instance.service.d"
printf '[Service]\nUser=sysop\n' >"/etc/systemd/system/tambrix@$instance.service.d/board.conf"
systemctl daemon-reload
check 'systemctl enable --now "tambrix@$instance.timer"' "the timer could not be enabled and started"
check 'systemctl is-active --quiet "tambrix@$instance.timer"' "the timer is not active"
check 'systemctl start "tambrix@$instance.service"' "the service failed"
journalctl --no-pager -q -b -u "tambrix@$instance.service" -o cat | grep tambrix: && {
    echo "failed: the service's run warned"
    failed=1
}
check '[ "$(stat -c "%U:%G %a %s" /srv/bbs/general.bul)" = "sysop:bbs 640 1440" ]' \
    "general.bul is $(stat -c '%U:%G %a %s' /srv/bbs/general.bul), not sysop:bbs 640 of 1440 bytes"
check '[ "$(wc -c </srv/bbs/door.bul)" -eq 1600 ]' "no door.bul of 1600 bytes"
check '[ "$(stat -c %U /srv/bbs/history.db)" = sysop ] && [ ! -e /srv/bbs/history.db-journal ]' \
    "no history.db of sysop's, or its journal left behind"
DEBIAN_FRONTEND=noninteractive apt-get -q purge -y tambrix >/dev/null
check '! systemctl is-active --quiet "tambrix@$instance.timer"' "the purge left the timer active"
loaded="$(systemctl list-units --all --no-legend 'tambrix@*')"
check '[ -z "$loaded" ]' "systemd still knows of: $loaded"
left="$(find /etc /lib /usr /var/lib -name '*tambrix*' ! -path "/etc/systemd/system/tambrix@$instance.service.d*" 2>/dev/null)"
check '[ -z "$left" ]' "the purge left: $left"
[ "$failed" -eq 0 ] && echo passed
EOF
chmod 0755 "$root/root/booted.sh"
cat >"$root/etc/systemd/system/booted-check.service" <<'EOF'
[Unit]
Description=The checks of scripts/check-booted.sh
After=multi-user.target
SuccessAction=poweroff
FailureAction=poweroff

[Service]
Type=oneshot
ExecStart=/root/booted.sh

[Install]
WantedBy=multi-user.target
EOF
ln -sf /etc/systemd/system/booted-check.service "$root/etc/systemd/system/multi-user.target.wants/"
rm -f "$root/root/booted.log"

# It powers off when the checks are done.
status=0
timeout 300 "${nspawn[@]}" --boot --console=read-only </dev/null >"$root/root/nspawn.log" 2>&1 || status=$?
rm -f "$root/etc/systemd/system/booted-check.service" \
    "$root/etc/systemd/system/multi-user.target.wants/booted-check.service" "$root/root/booted.sh"
if [ "$(tail -n 1 "$root/root/booted.log" 2>/dev/null)" = passed ]; then
    echo "booted under systemd: a board's timer enabled, its service's run kept general.bul's group, the purge stopped the timer and left nothing"
    exit 0
fi
cat "$root/root/booted.log" >&2 2>/dev/null || tail -40 "$root/root/nspawn.log" >&2
echo "scripts/check-booted.sh: the checks in the booted root failed (systemd-nspawn: $status)" >&2
exit 1
