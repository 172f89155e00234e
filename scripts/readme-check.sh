#!/usr/bin/env bash
# Holds README.md to what a script can check of it:
# - every option that `tambrix --help` prints is in the README's table of options;
# - every script of the repository that a code block runs is there, and may be run;
# - its `cmake --install` line installs what its comment says (the program, its manual page
#   and its completion) and its `rm` line takes away exactly what was installed;
# - the `tambrix` lines of its code blocks that read a board's folder and write its files
#   (the crontab lines, the JSON pipe) run as written on a copy of the sample log, with the
#   folders they name in a scratch folder: exit status 0 and nothing on standard error;
# - with a .deb, every installed path the README names (/usr, /lib, /etc) is in it.
#
#   scripts/readme-check.sh BUILD_DIR    all but the package: BUILD_DIR a build of the program
#   scripts/readme-check.sh --deb DEB    the package's files alone
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/readme-check.sh BUILD_DIR | --deb DEB"
deb=
build=
if [ "${1:-}" = --deb ]; then
    deb="${2:?$usage}"
else
    build="${1:?$usage}"
fi
failed=0
fail() {
    echo "README.md: $*" >&2
    failed=1
}

# What the README says the package installs.
if [ -n "$deb" ]; then
    listing="$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}')"
    count=0
    while read -r path; do
        count=$((count + 1))
        grep -qx -- "$path/\?" <<<"$listing" || fail "names $path, which $(basename "$deb") does not hold"
    done < <(grep -oE '`/(usr|lib|etc)/[^` ]*tambrix[^` ]*`' README.md | tr -d '`' | grep -v '^/usr/local/' | sort -u)
    [ "$failed" -eq 0 ] && echo "README.md: the $count installed paths it names are in $(basename "$deb")"
    exit "$failed"
fi

program="$(realpath "$build")/tambrix"
# jq, which its JSON pipe uses.
scripts/install-deps.sh readme
work="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-readme.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The lines of its code blocks (sh and crontab), one command each, continuation lines joined.
commands="$(awk '/^```(sh|crontab)$/ { block = 1; next } /^```$/ { block = 0 }
    block { if (sub(/\\$/, "")) { line = line $0; next } print line $0; line = "" }' README.md)"

# The options.
help_options="$("$program" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]*//' |
    grep -vx -- '-CDIR' | sort -u)"
table_options="$(grep '^| `-' README.md | cut -d'|' -f2 | grep -oE '`--?[a-zA-Z][a-zA-Z-]*' | tr -d '`' |
    grep -vx -- '-CDIR\|-oDIR' | sort -u)"
missing="$(comm -23 <(echo "$help_options") <(echo "$table_options"))"
[ -z "$missing" ] || fail "the table of options lacks what --help prints:" $missing

# The scripts that the code blocks run.
while read -r script; do
    [ -x "$script" ] || fail "a code block runs $script, which is not an executable file of the repository"
done < <(grep -oE '(^|[ ;&|(])(scripts|bench|tests)/[A-Za-z0-9_./-]+\.(sh|py)' <<<"$commands" | sed 's/^[ ;&|(]//' | sort -u)

# cmake --install, and the rm that undoes it, with the prefix a scratch folder's.
install="$(grep -m1 '^cmake --install ' <<<"$commands")"
remove="$(grep -m1 '^rm /usr/local/' <<<"$commands")"
if [ -z "$install" ] || [ -z "$remove" ]; then
    fail "no 'cmake --install' line and 'rm /usr/local/...' line in a code block"
else
    read -r -a words <<<"${install%%#*}"
    words[2]="$build"
    words[${#words[@]} - 1]="$work/prefix"
    "${words[@]}" >/dev/null
    installed="$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)"
    read -r -a removed <<<"${remove%%#*}"
    listed="$(printf '%s\n' "${removed[@]:1}" | sed 's|^/usr/local/||' | sort)"
    [ "$installed" = "$listed" ] ||
        fail "'cmake --install' installs" $installed "; the rm line takes away" $listed
    for file in "bin/tambrix" "share/man/man1/tambrix.1" "share/bash-completion/completions/tambrix"; do
        grep -qx "$file" <<<"$installed" || fail "'cmake --install' does not install $file"
    done
    comment="${install#*#}"
    [[ $comment == *bin/tambrix* && $comment == *"manual page"* && $comment == *completion* ]] ||
        fail "the comment of 'cmake --install' ($comment) does not name the three files"
fi

# The tambrix lines, on a board of the sample log. Cron takes \% as %.
board="$work/srv/bbs"
mkdir -p "$board/month" "$work/var/www/html"
cp examples/callers.log "$board/"
ran=0
while IFS= read -r line; do
    line="${line%%#*}"
    line="${line#[0-9]* [0-9*]* [0-9*]* [0-9*]* [0-9*]* }"
    line="${line//\\%/%}"
    line="${line//\/srv\/bbs/$board}"
    line="${line//\/var\/www/$work/var/www}"
    line="${line//\/usr\/bin\/tambrix/$program}"
    [[ $line == tambrix\ * ]] && line="$program ${line#tambrix }"
    [[ $line == "$program "* ]] || continue
    ran=$((ran + 1))
    errors="$(cd "$work" && bash -c "set -o pipefail; $line" 2>&1 >/dev/null)" || fail "'$line' failed: $errors"
    [ -z "$errors" ] || fail "'$line' wrote on standard error: $errors"
done <<<"$commands"
[ "$ran" -gt 0 ] || fail "no tambrix line in a code block was found to run"
[ -s "$board/general.bul" ] && [ -s "$work/var/www/html/stats.html" ] ||
    fail "its tambrix lines did not write general.bul and the page"

if [ "$failed" -eq 0 ]; then
    echo "README.md: options, scripts, cmake --install and $ran tambrix lines: as it says"
fi
exit "$failed"
