#!/usr/bin/env bash
# Runs the Windows build under wine and the Linux build on the same logs and command lines,
# and fails unless the two agree: exit status, standard output, every file left in the
# board's folder byte for byte, and standard error up to the reason of an error line (which
# each system gives in its own words) and the separator in its paths (Windows' own where the
# user gave none). --help differs: each names its own scheduler.
#     tests/windows/compare.sh LINUX_TAMBRIX TAMBRIX_EXE WORK_DIR
set -euo pipefail
linux="$1"
windows="$2"
work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
examples="$here/../../examples"
: "${WINEPREFIX:?a wine prefix of its own, as scripts/windows-test.sh sets}"
jobs="${JOBS:-8}"
rm -rf "$work"
mkdir -p "$work"

# wine reads the arguments in the locale's character set.
export LC_ALL=C.UTF-8
# A program that wine starts from a terminal has that console to itself, as one started from
# Explorer has: tambrix.exe would wait for a key there. These runs read nothing.
exec </dev/null

# One case: a folder with its files, run by both builds in a copy of its own.
#     run_case NAME SETUP_DIR ARGS...
run_case() {
    local name="$1" setup="$2"
    shift 2
    local base="$work/$name"
    mkdir -p "$base"
    cp -r "$setup" "$base/linux"
    cp -r "$setup" "$base/windows"
    (cd "$base/linux" && set +e && "$linux" "$@" >../linux.out 2>../linux.err; echo $? >../linux.status)
    (cd "$base/windows" && set +e && wine "$windows" "$@" >../windows.out 2>../windows.err; echo $? >../windows.status)
}

# What must agree; prints what differs and fails.
check_case() {
    local base="$work/$1" failed=0
    if ! cmp -s "$base/linux.status" "$base/windows.status"; then
        echo "$1: exit status $(cat "$base/linux.status") on Linux, $(cat "$base/windows.status") on Windows"
        failed=1
    fi
    if ! cmp -s "$base/linux.out" "$base/windows.out"; then
        echo "$1: standard output differs"
        diff "$base/linux.out" "$base/windows.out" | head -10
        failed=1
    fi
    local reasonless='s/^\(tambrix: .* (.*: \)[^:]*)$/\1)/; s/^\(tambrix: -[Co] [^:]*: \).*$/\1/'
    if ! diff <(sed "$reasonless" "$base/linux.err") <(sed "$reasonless" "$base/windows.err" | tr '\\' /) >/dev/null; then
        echo "$1: standard error differs"
        diff "$base/linux.err" "$base/windows.err" | head -10
        failed=1
    fi
    if ! diff -r "$base/linux" "$base/windows" >/dev/null; then
        echo "$1: the folders differ afterwards"
        diff -r "$base/linux" "$base/windows" | head -10
        failed=1
    fi
    return "$failed"
}

cases=()
# Queues a case to run (a few at a time, each one pauses a second as the program does).
add_case() {
    cases+=("$1")
    run_case "$@" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
}

setups="$work/setups"
mkdir -p "$setups/sample" "$setups/empty" "$setups/nothing"
cp "$examples/callers.log" "$setups/sample/"
: >"$setups/empty/callers.log"

add_case sample "$setups/sample" /G /T /B /D /P The Glimmerdowns BBS
add_case sample-accents "$setups/sample" /G /T /B /D /P Café Ünder Straße ½ ▒
add_case sample-time "$setups/sample" /T
add_case sample-usage "$setups/sample"
add_case sample-bad-usage "$setups/sample" /X
add_case empty "$setups/empty" /G /T /B /D
add_case no-log "$setups/nothing" /G /T
add_case quiet "$setups/sample" -q /G /T /B /D
add_case quiet-nothing-to-do "$setups/sample" -q -C . /P Board
add_case version "$setups/nothing" --version
add_case unknown-option "$setups/sample" --bogus /G
add_case ignored-arguments "$setups/sample" /G X -c /Y
add_case json-file "$setups/sample" --json tallies.json /G /T
add_case json-out "$setups/sample" --json - /B
add_case json-empty "$setups/empty" --json=-
add_case html-file "$setups/sample" --json tallies.json --html stats.html /G /T /B /D /P The Glimmerdowns BBS
add_case html-out "$setups/sample" --html - /B /P Café ½ ▒ "<b>&"
add_case html-empty "$setups/empty" --html=-
add_case missing-folder "$setups/nothing" -C nowhere /G
mkdir -p "$setups/cut/bbs"
{ cat "$examples/callers.log"; printf 'CALLER # 3  CAROL\r\n'; } >"$setups/cut/bbs/callers.log"
add_case cut-log-in-a-folder "$setups/cut" -C bbs /T /G
mkdir -p "$setups/folders/Bülletins ÄÖ ½" "$setups/folders/general.bul"
cp "$examples/callers.log" "$setups/folders/Bülletins ÄÖ ½/"
cp "$examples/callers.log" "$setups/folders/"
add_case folder-beyond-ascii "$setups/folders" -C "Bülletins ÄÖ ½" /G /T /B /D --json t.json --html s.html
add_case bulletin-is-a-folder "$setups/folders" /T /G /B

# A board's own files, under their DOS names.
mkdir -p "$setups/dos/dir"
cp "$examples/callers.log" "$setups/dos/dir/CALLERS.LOG"
printf 'the board'"'"'s old bulletin\r\n' >"$setups/dos/dir/GENERAL.BUL"
add_case dos-names "$setups/dos" -q -C dir /G /T

for seed in $(seq 1 "${LOGS:-24}"); do
    mkdir -p "$setups/log$seed"
    awk -v seed="$seed" -v records="$((seed * 37 % 400 + 1))" -f "$here/gen_log.awk" >"$setups/log$seed/callers.log"
    switches=(/G /T /B /D)
    add_case "log$seed" "$setups/log$seed" "${switches[@]:$((seed % 4))}" /P Board "$seed"
    if [ $((seed % 3)) -eq 0 ]; then
        add_case "log$seed-json" "$setups/log$seed" --json - "${switches[@]:$((seed % 4))}"
        add_case "log$seed-html" "$setups/log$seed" --html - "${switches[@]:$((seed % 4))}" /P Board "$seed"
    fi
done
wait

status=0
for name in "${cases[@]}"; do
    check_case "$name" || status=1
done

# The same board on a drive of its own, named as Windows names it: D:\BBS.
drive="$work/drive-d"
mkdir -p "$drive"
cp -r "$setups/dos/dir" "$drive/BBS"
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
drive_status=0
wine "$windows" -q -C 'D:\BBS' /G /T >"$work/drive-d.out" 2>"$work/drive-d.err" || drive_status=$?
if [ "$drive_status" -ne 0 ] || [ -s "$work/drive-d.out" ] || [ -s "$work/drive-d.err" ] ||
    [ "$(ls "$drive/BBS" | tr '\n' ' ')" != "CALLERS.LOG GENERAL.BUL time.bul " ] ||
    ! diff -r "$drive/BBS" "$work/dos-names/linux/dir" >/dev/null; then
    echo "D:\\BBS: exit status $drive_status, $(cat "$work/drive-d.err"), files: $(ls "$drive/BBS" | tr '\n' ' ')"
    status=1
fi
if [ "$status" -eq 0 ]; then
    echo "compare: ${#cases[@]} runs agree"
fi
exit "$status"
