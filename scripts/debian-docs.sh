#!/usr/bin/env bash
# Makes what the Debian package carries beside the program: the manual page compressed,
# the machine-readable copyright file from LICENSE, and the Debian changelog from
# CHANGELOG.md, compressed. gzip -n keeps no name or time, so the same sources give the
# same bytes. The build runs it when TAMBRIX_DEBIAN_PACKAGE is on (scripts/package.sh).
#
#   scripts/debian-docs.sh SOURCE_DIR OUT_DIR VERSION MAINTAINER
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: scripts/debian-docs.sh SOURCE_DIR OUT_DIR VERSION MAINTAINER" >&2
    exit 2
fi
source_dir="$1"
out="$2"
version="$3"   # upstream-revision, such as 1.02-1
maintainer="$4"
mkdir -p "$out"

gzip -9n <"$source_dir/man/tambrix.1" >"$out/tambrix.1.gz"

# DEP-5: the licence text indented by one blank, its empty lines as " .".
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: tambrix"
    echo
    echo "Files: *"
    sed -n 's/^Copyright (c) /Copyright: /p' "$source_dir/LICENSE"
    echo "License: Expat"
    sed -e '1,/^Copyright (c)/d' -e '/./,$!d' -e 's/^$/./' -e 's/^/ /' "$source_dir/LICENSE"
} >"$out/copyright"

# Each "## VERSION (DATE)" of CHANGELOG.md becomes an entry; its paragraphs and "- " items
# are rewrapped to 78 columns, items as "  * ".
upstream="${version%-*}"
first="$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$source_dir/CHANGELOG.md" | head -1)"
if [ "$first" != "$upstream" ]; then
    echo "scripts/debian-docs.sh: CHANGELOG.md's newest version is '$first', the build's $upstream" >&2
    exit 1
fi
revision="${version##*-}"
awk -v revision="$revision" -v maintainer="$maintainer" '
    function flush(   words, n, i, line, lead) {
        if (text == "") return
        n = split(text, words, " ")
        lead = item ? "  * " : "  "
        line = lead words[1]
        for (i = 2; i <= n; i++) {
            if (length(line) + 1 + length(words[i]) > 78) {
                print line
                line = (item ? "    " : "  ") words[i]
            } else {
                line = line " " words[i]
            }
        }
        print line
        text = ""
    }
    function close_entry() {
        flush()
        if (date != "") {
            cmd = "date -u -R -d \"" date " 00:00:00\""
            cmd | getline stamp
            close(cmd)
            print ""
            print " -- " maintainer "  " stamp
        }
    }
    /^## / {
        close_entry()
        if (date != "") print ""
        version = $2
        date = $3
        gsub(/[()]/, "", date)
        print "tambrix (" version "-" revision ") unstable; urgency=medium"
        print ""
        next
    }
    date == "" { next }
    /^- / { flush(); item = 1; text = substr($0, 3); next }
    /^$/ { flush(); item = 0; next }
    { sub(/^ +/, ""); text = text == "" ? $0 : text " " $0 }
    END { close_entry() }
' "$source_dir/CHANGELOG.md" | gzip -9n >"$out/changelog.Debian.gz"
