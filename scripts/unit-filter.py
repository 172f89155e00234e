#!/usr/bin/python3
"""Runs a command under the system-call filter of a systemd unit, where no systemd runs to
apply it (CI, a chroot): the unit's SystemCallFilter= lines taken in their order, as systemd
takes them (the first an allow list unless it starts with '~', each later one adding to it or,
with '~', taking from it), its groups expanded by `systemd-analyze syscall-filter`, and every
other call failing with the unit's SystemCallErrorNumber=. The rest of the unit's sandbox is
not applied: the filter alone is what this tries.

    scripts/unit-filter.py UNIT_FILE COMMAND [ARGUMENT...]

Needs python3-seccomp (scripts/install-deps.sh units).
"""
import errno
import os
import subprocess
import sys

import seccomp


def group_calls(name, cache):
    """The system calls of a name: itself, or a group's calls and those of its groups."""
    if not name.startswith("@"):
        return {name}
    if name not in cache:
        listing = subprocess.run(["systemd-analyze", "syscall-filter", "--no-pager", name],
                                 check=True, capture_output=True, text=True).stdout
        calls = set()
        for line in listing.splitlines()[1:]:
            word = line.strip()
            if word and not word.startswith("#"):
                calls |= group_calls(word, cache)
        cache[name] = calls
    return cache[name]


def unit_filter(path):
    """The calls the unit allows, and the errno of the others."""
    allowed = None
    error = errno.EPERM
    cache = {}
    with open(path, encoding="utf-8") as unit:
        for line in unit:
            key, _, value = line.strip().partition("=")
            if key == "SystemCallErrorNumber":
                error = getattr(errno, value)
            if key != "SystemCallFilter" or not value:
                continue
            taken = value.startswith("~")
            calls = set()
            for word in value.lstrip("~").split():
                calls |= group_calls(word, cache)
            if allowed is None:
                if taken:
                    sys.exit(f"{path}: a deny list first is not tried here")
                allowed = set()
            allowed = allowed - calls if taken else allowed | calls
    if allowed is None:
        sys.exit(f"{path}: no SystemCallFilter=")
    return allowed, error


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: scripts/unit-filter.py UNIT_FILE COMMAND [ARGUMENT...]")
    allowed, error = unit_filter(sys.argv[1])
    rules = seccomp.SyscallFilter(defaction=seccomp.ERRNO(error))
    for call in sorted(allowed):
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError):
            pass  # a call of another architecture, such as chown32
    # A filter may be loaded without privileges only by a process that can gain none.
    rules.set_attr(seccomp.Attr.CTL_NNP, True)
    rules.load()
    os.execvp(sys.argv[2], sys.argv[2:])


if __name__ == "__main__":
    main()
