#!/usr/bin/env bash
# The Windows zip as a Windows sysop meets it. Its text files: CR LF line ends, and no line of
# Linux in them (a path, a command or a tool that Windows has not). Then, under wine, unpacked
# into a folder whose name has a space: the README's one-line schtasks command typed in cmd,
# its task's command started as Task Scheduler starts it, the same for tambrix-task.xml's
# action, on a board folder with a space too, and tambrix.err once that folder is gone; the
# same command in --help; and header words from batch files in each encoding.
#     tests/windows/zip_test.sh ZIP TASK_PROBE_EXE WORK_DIR
set -euo pipefail
zip="$1"
probe="$2"
work="$3"
: "${WINEPREFIX:?a wine prefix of its own, as scripts/windows-test.sh sets}"
rm -rf "$work"
mkdir -p "$work/zip"
unzip -q "$zip" -d "$work/zip"
export LC_ALL=C.UTF-8
# The programs read nothing: one that wine starts from a terminal has that console to itself.
exec </dev/null
failures=0
fail() {
    echo "zip_test: $*" >&2
    failures=$((failures + 1))
}

# --- the text files
text_of() {
    case "$1" in
        *.xml) iconv -f UTF-16 -t UTF-8 "$1" ;;
        *) cat "$1" ;;
    esac
}
[ "$(head -c 2 "$work/zip/tambrix-task.xml" | od -An -tx1 | tr -d ' ')" = fffe ] ||
    fail "tambrix-task.xml is not UTF-16 with its byte order mark"
linux_only='/srv/|/usr/|/etc/|/var/|/tmp\b|/dev/|/proc/|/lib/|/home/|~/|\bcron|crontab|systemd|systemctl|journalctl|\biconv\b|\bapt(-get)?\b|\bdpkg\b|\.deb\b|\bsudo\b|\bchmod\b|\bchown\b|\bbash\b|\bman tambrix|tambrix\(1\)|\blintian\b|\bLinux\b|\bDebian\b|\bscripts/|SIGINT|SIGTERM|\bumask\b'
for file in "$work"/zip/*; do
    name="$(basename "$file")"
    case "$name" in
        tambrix.exe | callers.log) continue ;;
    esac
    if text_of "$file" | grep -q $'[^\r]$\|^$'; then
        fail "$name has a line without CR LF: $(text_of "$file" | grep -n -m1 $'[^\r]$\|^$' | cut -c1-80)"
    fi
    # The changelog records every platform's changes, as the licence speaks of none.
    [ "$name" = CHANGELOG.md ] && continue
    if text_of "$file" | grep -n -E "$linux_only" >"$work/linux-lines"; then
        fail "$name speaks of Linux:"
        head -5 "$work/linux-lines" >&2
    fi
done
for needed in README.txt tambrix.txt tambrix-task.xml tambrix-task.cmd LICENSE CHANGELOG.md; do
    [ -f "$work/zip/$needed" ] || fail "no $needed in the zip"
done

# --- under wine, unpacked into C:\TAM BRIX, the board in C:\My BBS
drive_c="$WINEPREFIX/drive_c"
install="$drive_c/TAM BRIX"
board="$drive_c/My BBS"
rm -rf "$install" "$board"
cp -r "$work/zip" "$install"
cp "$probe" "$install/task_probe.exe"
local_app_data="$(wine cmd /d /c echo %LOCALAPPDATA% | tr -d '\r')"
errors="$(winepath -u "$local_app_data\\tambrix\\tambrix.err" 2>/dev/null)"
rm -f "$errors"
new_board() {
    rm -rf "$board"
    mkdir -p "$board"
    cp "$install/callers.log" "$board/"
}
# The README's command for folders with spaces, and what it makes of it.
spaced() {
    sed 's/C:\\TAMBRIX/C:\\TAM BRIX/g; s/D:\\BBS/C:\\My BBS/g'
}
# RUN_FILE: runs the command line in it as a task's action is started; the exit status.
run_as_task() {
    local status=0
    wine "$install/task_probe.exe" --run "$(winepath -w "$1")" || status=$?
    echo "$status"
}
# A night's run: the bulletins there and nothing in tambrix.err; then, the folder gone, a
# line with the date before the error line that names it.
check_nights() {
    local what="$1" command_file="$2" status
    new_board
    # The folder of tambrix.err too: the first run of a new user makes it.
    rm -rf "$(dirname "$errors")"
    status="$(run_as_task "$command_file")"
    [ "$status" = 0 ] || fail "$what: exit status $status"
    for bulletin in general.bul time.bul bullet.bul door.bul; do
        [ -f "$board/$bulletin" ] || fail "$what: no $bulletin in C:\\My BBS"
    done
    [ -d "$(dirname "$errors")" ] || fail "$what: no folder made for tambrix.err"
    [ ! -s "$errors" ] || fail "$what: error lines from a run that went well: $(cat "$errors")"
    rm -rf "$board"
    status="$(run_as_task "$command_file")"
    [ "$status" = 1 ] || fail "$what, the board's folder gone: exit status $status"
    if ! head -1 "$errors" | grep -q "[0-9].* exit status 1"$'\r'; then
        fail "$what: tambrix.err does not begin with the run's date: $(head -1 "$errors" 2>&1)"
    fi
    if ! sed -n 2p "$errors" | grep -qF "tambrix: -C C:\\My BBS: "; then
        fail "$what: tambrix.err has not the line that names the folder: $(cat "$errors" 2>&1)"
    fi
}

readme_line="$(tr -d '\r' <"$install/README.txt" | sed -n 's/^ *\(schtasks \/Create \/TN .*\)$/\1/p')"
[ -n "$readme_line" ] || fail "README.txt has no one-line schtasks /Create /TN command"
# Typed in cmd, with the probe in place of schtasks: the arguments schtasks would get.
printf '@echo off\r\n%s\r\n' "$(spaced <<<"$readme_line" | sed 's/^schtasks /"C:\\TAM BRIX\\task_probe.exe" /')" \
    >"$install/line.bat"
wine cmd /d /c "C:\\TAM BRIX\\line.bat" | tr -d '\r' >"$work/schtasks-arguments"
task_command="$(sed -n '/^\/TR$/{n;p}' "$work/schtasks-arguments")"
user="$(wine cmd /d /c echo %USERDOMAIN%\\%USERNAME% | tr -d '\r')"
for expected in /Create "TAMBRIX bulletins" DAILY 04:00 /RU "$user" /RP '*'; do
    grep -qxF -- "$expected" "$work/schtasks-arguments" || fail "schtasks does not get '$expected'"
done
printf '%s' "$task_command" >"$work/schtasks-task"
check_nights "README.txt's schtasks task" "$work/schtasks-task"

# The same command in --help, joined from its lines.
help_line="$(wine "$install/tambrix.exe" --help | tr -d '\r' |
    sed -n '/^  schtasks \/Create/,/^[^ ]/p' | sed -n 's/^  //p' | paste -sd ' ')"
[ "$help_line" = "$readme_line" ] || fail "--help's task is not README.txt's: $help_line"

# tambrix-task.xml: Task Scheduler starts its action as the command, a blank, the arguments.
xml="$(iconv -f UTF-16 -t UTF-8 "$install/tambrix-task.xml" | tr -d '\r')"
field() {
    sed -n "s/^ *<$1>\\(.*\\)<\\/$1>\$/\\1/p" <<<"$xml"
}
for fact in "LogonType Password" "StartWhenAvailable true" "DisallowStartIfOnBatteries false" \
    "StopIfGoingOnBatteries false" "Enabled true"; do
    [ "$(field "${fact% *}" | head -1)" = "${fact#* }" ] || fail "tambrix-task.xml: ${fact% *} is not ${fact#* }"
done
system_root="$(wine cmd /d /c echo %SystemRoot% | tr -d '\r')"
printf '%s %s' "$(field Command | sed "s/%SystemRoot%/${system_root//\\/\\\\}/")" "$(field Arguments | spaced)" \
    >"$work/xml-task"
check_nights "tambrix-task.xml's action" "$work/xml-task"
# Wine reads the definition as Task Scheduler's import does, and refuses one it cannot.
wine schtasks /Create /XML "C:\\TAM BRIX\\tambrix-task.xml" /TN "tambrix zip test" >/dev/null 2>&1 ||
    fail "wine's schtasks refuses tambrix-task.xml"
wine schtasks /Delete /TN "tambrix zip test" /F >/dev/null 2>&1 || true

# Header words from a batch file: cmd reads it in the console's code page, which is OEM's
# (437) here. A file saved that way gives the words as written; one that Notepad saved in
# UTF-8 or ANSI without the chcp line that README.txt asks for gives what README.txt warns
# of. (Wine's cmd reads every batch file in the OEM code page, chcp or not: the chcp line's
# fix cannot be shown here.)
while read -r encoding bytes expected; do
    new_board
    printf '@echo off\r\n"C:\\TAM BRIX\\tambrix.exe" -q -C "C:\\My BBS" /D /P Caf%b BBS\r\n' "$bytes" \
        >"$install/words.bat"
    wine cmd /d /c "C:\\TAM BRIX\\words.bat"
    got="$(LC_ALL=C grep -ao 'Caf.*BBS' "$board/door.bul" | head -1 | tr -d '\n' | od -An -tx1 | tr -d ' \n')"
    [ "$got" = "$expected" ] || fail "a batch file in $encoding gives the header bytes $got, not $expected"
done <<'CASES'
OEM \x82 4361668220424253
UTF-8 \xc3\xa9 436166c3a920424253
ANSI \xe9 436166e920424253
CASES

rm -rf "$install" "$board"
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "zip_test: the zip's text is Windows text, and its task works with spaces in its paths"
