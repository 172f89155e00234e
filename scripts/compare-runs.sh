#!/usr/bin/env bash
# Runs two builds of tambrix over the same logs and command lines and fails unless both write
# the same bulletins and JSON tallies (and leave the same files), print the same and end with
# the same exit status. The logs: the sample log and logs made from it with odd bytes (high bytes, NUL, lone
# CR, Ctrl-Z, LF and CR endings, odd bytes where a bulletin number or door letter is read),
# a log of lines cut short and ended in random bytes, and a few tiny ones.
#
#   scripts/compare-runs.sh REFERENCE -- COMMAND...
#
# REFERENCE is a tambrix binary; COMMAND starts the other, e.g.
#   scripts/compare-runs.sh build/default/tambrix -- qemu-s390x -L /usr/s390x-linux-gnu build/cross-s390x/tambrix
set -euo pipefail
export LC_ALL=C

if [ $# -lt 3 ] || [ "$2" != -- ]; then
    echo "usage: scripts/compare-runs.sh REFERENCE -- COMMAND..." >&2
    exit 2
fi
reference="$(realpath "$1")"
shift 2
other=("$@")
if [[ "${other[-1]}" == */* ]]; then
    other[-1]="$(realpath "${other[-1]}")"
fi
cd "$(dirname "$0")/.."

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tambrix-compare.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/logs"

# A linear congruential generator, so that every machine makes the same logs.
seed=1
next() {
    seed=$(((seed * 1103515245 + 12345) % 2147483648))
    random=$((seed / 65536))
}
byte() {
    local escape
    printf -v escape '\\x%02x' "$1"
    printf "$escape"
}

mapfile -t sample < <(tr -d '\r' <examples/callers.log)

# The sample's lines, one in four with an odd byte put in or over one of its characters, and
# the line endings mixed; with a Ctrl-Z somewhere in the second half when asked.
odd_log() {
    local with_ctrl_z=$1 line position kind count=${#sample[@]} ctrl_z_at=-1
    if [ "$with_ctrl_z" = yes ]; then
        next
        ctrl_z_at=$((count / 2 + random % (count / 2)))
    fi
    for ((i = 0; i < count; ++i)); do
        line="${sample[i]}"
        next
        if ((random % 4 == 0)); then
            next
            kind=$((random % 6))
            next
            position=$((random % (${#line} + 1)))
            # Where the bulletin number and door letter are read, half the time.
            if ((kind >= 3)) && ((${#line} > 22)); then
                position=$((21 + random % 2))
            fi
            printf '%s' "${line:0:position}"
            next
            case $kind in
            0 | 3) byte $((128 + random % 128)) ;;
            1 | 4) byte 0 ;;
            2) byte 13 ;;
            5) odd_byte ;;
            esac
            # Put in, or written over the character that was there.
            if ((kind >= 3)); then
                line="${line:position+1}"
            else
                line="${line:position}"
            fi
        fi
        if ((i == ctrl_z_at)); then
            printf '%s' "${line:0:3}"
            byte 26
        fi
        next
        case $((random % 8)) in
        0) printf '%s\n' "$line" ;;
        1) printf '%s\r' "$line" ;;
        *) printf '%s\r\n' "$line" ;;
        esac
    done
}

# Any byte but Ctrl-Z, which would end the log's text where it falls.
odd_byte() {
    next
    byte $((random % 256 == 26 ? 27 : random % 256))
}

# Lines that begin as a line of the sample does, cut anywhere, and go on in random bytes.
random_lines() {
    local line
    for ((i = 0; i < $1; ++i)); do
        next
        line="${sample[random % ${#sample[@]}]}"
        next
        printf '%s' "${line:0:random % (${#line} + 1)}"
        next
        for ((j = random % 24; j > 0; --j)); do
            odd_byte
        done
        printf '\r\n'
    done
}

cp examples/callers.log "$scratch/logs/sample"
for n in 1 2 3 4; do
    seed=$n
    odd_log "$([ $((n % 2)) -eq 0 ] && echo yes || echo no)" >"$scratch/logs/odd-$n"
done
seed=99
random_lines 4000 >"$scratch/logs/random"
: >"$scratch/logs/empty"
byte 26 >"$scratch/logs/ctrl-z"
printf 'CALLER # 1\0\0\0\r\n\x80\xff\x1a' >"$scratch/logs/tiny"

commands=(
    "/G /T /B /D /P The Glimmerdowns BBS"
    "/G"
    "/T"
    "/B"
    "/D /P Board"
    ""
    "/P Board"
    "--json=- /G /T /B /D"
    "-q --json=tallies.json /B /D /P Board"
    "--html=- /G /T /B /D /P The Glimmerdowns BBS"
    "-q --json=tallies.json --html stats.html /T /B"
)

run() {
    local dir=$1 log=$2
    shift 2
    mkdir "$dir"
    if [ "$log" != none ]; then
        cp "$log" "$dir/callers.log"
    fi
    set +e
    (cd "$dir" && "$@" >"../$(basename "$dir").out" 2>"../$(basename "$dir").err" </dev/null)
    echo $? >"$dir.status"
    set -e
}

# Every run ends with the program's one-second pause, mostly asleep: the runs go 32 at a time.
cases=()
for log in "$scratch"/logs/* none; do
    for command in "${commands[@]}"; do
        read -r -a arguments <<<"$command"
        here="$scratch/case-${#cases[@]}"
        cases+=("$(basename "$log"): tambrix $command")
        mkdir "$here"
        while [ "$(jobs -rp | wc -l)" -ge 32 ]; do
            wait -n
        done
        run "$here/reference" "$log" "$reference" "${arguments[@]}" &
        run "$here/other" "$log" "${other[@]}" "${arguments[@]}" &
    done
done
wait

passed=0
failed=0
for i in "${!cases[@]}"; do
    here="$scratch/case-$i"
    if diff -r "$here/reference" "$here/other" >/dev/null &&
        cmp -s "$here/reference.status" "$here/other.status" &&
        cmp -s "$here/reference.out" "$here/other.out" &&
        cmp -s "$here/reference.err" "$here/other.err"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "DIFFERS  ${cases[i]} (exit $(cat "$here/reference.status") and $(cat "$here/other.status"))"
        diff -r "$here/reference" "$here/other" | head -5 || true
    fi
done
echo "compare-runs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
