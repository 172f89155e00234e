#!/usr/bin/env bash
# Measures the whole program on generated callers logs of a realistic mix, held in the page
# cache, against `wc -l`, against bench/line_floor.cpp (the floor under any pass: 1 MiB
# reads, every newline found 64 bytes at a time, each line's first byte loaded, two
# counters) and against bench/counts.awk, which makes the same counts in awk: the CPU time
# (user + system; the one-second pause after the banner is no CPU time) of
# `tambrix /G /T /B /D`, of `wc -l`, of the floor and of the awk program, each the median of
# REPS runs, the ratios tambrix / wc, tambrix / floor and awk / tambrix, tambrix's peak
# resident size, and seconds per GiB at every size, so that the cost can be seen to grow in
# proportion to the log. Each size is measured in the named layouts of bench/log_mix.h: the
# usual one, hour-first (the connection lines from the hour on, LF endings, about 33 bytes a
# line), and hour-first with the hour at 2 and at 4 (hour-2, hour-4). Then, at the
# largest size, in DRAWN more layouts drawn from the seeds 1 to DRAWN (LogLayout::drawn:
# where the hour stands, the fields' widths and spacing, a date after the rate, LF or CR LF,
# short door lines, bulletin numbers with a blank before them), without awk, and the worst
# of them is set against the usual layout: no board's log may cost much more than another's.
# The logs are made one at a time and each is removed once measured, so that the bench
# never holds more than one. Last, at the largest size, a run filtered by --since and
# --until against the plain run in each named layout.
#
#     bench/run.sh
#
# Settings, from the environment: REPS (runs per measurement, default 5), SIZES (log sizes
# in MiB, default "128 512 1024"), MIXES (default "usual hour-first hour-2 hour-4"), DRAWN
# (default 20), TASKSET (a CPU list: every run is pinned to it with taskset, say "7"),
# WORK (where the logs go, default a new directory under /tmp, removed at the end unless
# KEEP=1), BUILD_DIR and BUILD_TYPE (the build measured, default build/bench-run,
# RelWithDebInfo as the default preset builds).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=${REPS:-5}
sizes=${SIZES:-128 512 1024}
mixes=${MIXES:-usual hour-first hour-2 hour-4}
drawn=${DRAWN:-20}
build=${BUILD_DIR:-$root/build/bench-run}
build_type=${BUILD_TYPE:-RelWithDebInfo}

# The awk of the comparison: mawk when there is one, it is the fastest.
awk_program=""
for candidate in mawk gawk awk; do
    if command -v "$candidate" >/dev/null 2>&1; then
        awk_program=$(command -v "$candidate")
        break
    fi
done
if [ -z "$awk_program" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench/run.sh: no awk here; install mawk" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mawk >/dev/null
    awk_program=$(command -v mawk)
fi

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
echo "building tambrix ($build_type) in $build"
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" -DTAMBRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tambrix >/dev/null
tambrix=$build/tambrix
tools=$build/bench-tools
mkdir -p "$tools"
"${CXX:-c++}" -std=c++20 -O2 -o "$tools/gen_log" bench/gen_log.cpp
"${CXX:-c++}" -std=c++20 -O2 -o "$tools/cpu_time" bench/cpu_time.cpp
# The floor with the vector instructions of the program's own wide search, where there are.
floor_flags=()
if grep -qw avx2 /proc/cpuinfo 2>/dev/null && grep -qw bmi1 /proc/cpuinfo; then
    floor_flags=(-mavx2 -mbmi)
    if grep -qw avx512bw /proc/cpuinfo && grep -qw avx512_vbmi2 /proc/cpuinfo; then
        floor_flags+=(-mavx512bw)
    fi
fi
"${CXX:-c++}" -std=c++20 -O2 "${floor_flags[@]}" -o "$tools/line_floor" bench/line_floor.cpp
pin=()
if [ -n "${TASKSET:-}" ]; then
    pin=(taskset -c "$TASKSET")
fi

if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/tambrix-bench.XXXXXX)
fi
if [ "${KEEP:-0}" != 1 ]; then
    trap 'rm -rf "$work"' EXIT
fi

median() {
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs "$@" once in directory $1 and adds its CPU seconds (user, system) and peak resident
# size to the samples file $2.
sample() {
    local dir=$1 samples=$2
    shift 2
    (cd "$dir" && "${pin[@]}" "$tools/cpu_time" "$@" >/dev/null 2>"$work/usage") || {
        echo "bench/run.sh: $* failed" >&2
        cat "$work/usage" >&2
        exit 1
    }
    tail -n 1 "$work/usage" >>"$samples"
}

# The median CPU seconds (user + system), the median user and system seconds, and the
# largest peak resident size in KiB of a samples file.
summary() {
    local samples=$1
    local total user system rss
    total=$(awk '{ print $1 + $2 }' "$samples" | median)
    user=$(awk '{ print $1 }' "$samples" | median)
    system=$(awk '{ print $2 }' "$samples" | median)
    rss=$(awk 'BEGIN { m = 0 } $3 > m { m = $3 } END { print m }' "$samples")
    echo "$total $user $system $rss"
}

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "machine: ${cpu_model:-unknown CPU}, $(nproc) CPUs online, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "awk: $awk_program; $reps runs per figure, medians; CPU time is user + system"
echo

results=$work/results
: >"$results"
# Measures the log of layout $1 at $2 MiB; $3 is 1 where awk runs too.
measure() {
    local mix=$1 size=$2 with_awk=$3
    local dir=$work/log-$mix-$size
    mkdir -p "$dir"
    local log=$dir/callers.log
    local start generated bytes
    start=$(date +%s.%N)
    "$tools/gen_log" "$size" "$log" "$mix"
    generated=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    # Into the page cache, so that every run reads memory, not the disk.
    cat "$log" >/dev/null
    cat "$log" >/dev/null
    bytes=$(stat -c %s "$log")
    echo "$mix log of $size MiB ($bytes bytes) generated in ${generated} s"

    # The program and wc take turns, so that a machine that slows down or speeds up in the
    # middle of the measurement (a shared host does) weighs on both alike.
    : >"$work/tambrix.samples"
    : >"$work/wc.samples"
    : >"$work/awk.samples"
    : >"$work/floor.samples"
    for ((run = 0; run < reps; run++)); do
        sample "$dir" "$work/tambrix.samples" "$tambrix" /G /T /B /D
        sample "$dir" "$work/wc.samples" wc -l callers.log
        sample "$dir" "$work/floor.samples" "$tools/line_floor" callers.log
        if [ "$with_awk" = 1 ]; then
            sample "$dir" "$work/awk.samples" env LC_ALL=C "$awk_program" -f "$root/bench/counts.awk" callers.log
        fi
    done
    local tambrix_cpu tambrix_user tambrix_sys tambrix_rss wc_cpu floor_cpu awk_cpu=0
    read -r tambrix_cpu tambrix_user tambrix_sys tambrix_rss < <(summary "$work/tambrix.samples")
    read -r wc_cpu _ _ _ < <(summary "$work/wc.samples")
    read -r floor_cpu _ _ _ < <(summary "$work/floor.samples")
    if [ "$with_awk" = 1 ]; then
        read -r awk_cpu _ _ _ < <(summary "$work/awk.samples")
    fi
    if [ -z "$tambrix_cpu" ] || [ -z "$wc_cpu" ] || [ -z "$floor_cpu" ] || [ -z "$awk_cpu" ]; then
        exit 1
    fi
    if [ "$with_awk" = 1 ]; then
        # The awk program must have counted what the program counted.
        local awk_callers page_callers
        awk_callers=$(LC_ALL=C "$awk_program" -f "$root/bench/counts.awk" "$log" | awk 'NR == 1 { print $2 }')
        page_callers=$(grep -ao 'total of [0-9]* callers' "$dir/time.bul" | awk '{ print $3 }')
        if [ "$awk_callers" != "$page_callers" ]; then
            echo "bench/run.sh: awk counted $awk_callers callers, the time page says $page_callers" >&2
            exit 1
        fi
    fi
    # The floor visits the lines that the program counts.
    local floor_lines
    floor_lines=$("$tools/line_floor" "$log" | awk '{ print $1 }')
    if [ "$floor_lines" != "$(wc -l <"$log")" ]; then
        echo "bench/run.sh: the floor counted $floor_lines lines, wc -l $(wc -l <"$log")" >&2
        exit 1
    fi
    echo "$mix $size $bytes $tambrix_cpu $tambrix_user $tambrix_sys $tambrix_rss $wc_cpu $awk_cpu $floor_cpu" >>"$results"
    rm -rf "$dir"
}

for mix in $mixes; do
    for size in $sizes; do
        measure "$mix" "$size" 1
    done
done
largest=$(printf '%s\n' $sizes | sort -n | tail -n 1)
for ((seed = 1; seed <= drawn; seed++)); do
    measure "$seed" "$largest" 0
done

# A filtered run against the plain one, on a log of the largest size in each layout, taking
# turns: one window holds every record, so that every date is read and everything counted,
# one about a third of them. Each writes its bulletins in a folder of its own.
window_size=$(printf '%s\n' $sizes | sort -n | tail -n 1)
window_results=$work/window-results
: >"$window_results"
for mix in $mixes; do
    dir=$work/window-$mix
    mkdir -p "$dir/every" "$dir/part"
    "$tools/gen_log" "$window_size" "$dir/callers.log" "$mix"
    cat "$dir/callers.log" >/dev/null
    : >"$work/plain.samples"
    : >"$work/every.samples"
    : >"$work/part.samples"
    for ((run = 0; run < reps; run++)); do
        sample "$dir" "$work/plain.samples" "$tambrix" /G /T /B /D
        sample "$dir" "$work/every.samples" "$tambrix" -o every --since 1980-01-01 --until 2079-12-31 /G /T /B /D
        sample "$dir" "$work/part.samples" "$tambrix" -o part --since 1995-01-01 --until 1996-12-31 /G /T /B /D
    done
    # The window that holds every record counts what the plain run counts.
    plain_callers=$(grep -ao 'total of [0-9]* callers' "$dir/time.bul")
    every_callers=$(grep -ao 'total of [0-9]* callers' "$dir/every/time.bul")
    if [ "$plain_callers" != "$every_callers" ]; then
        echo "bench/run.sh: the window of every record says $every_callers, the plain run $plain_callers" >&2
        exit 1
    fi
    read -r plain_cpu _ _ _ < <(summary "$work/plain.samples")
    read -r every_cpu _ _ _ < <(summary "$work/every.samples")
    read -r part_cpu _ _ _ < <(summary "$work/part.samples")
    echo "$mix $window_size $plain_cpu $every_cpu $part_cpu" >>"$window_results"
    rm -rf "$dir"
done

echo
awk '
BEGIN {
    printf "%-10s %8s %11s %21s %8s %8s %8s %11s %14s %12s %14s %9s %13s\n", "layout", "log MiB", "tambrix s",
        "(user + sys)", "wc -l s", "floor s", "awk s", "tambrix/wc", "tambrix/floor", "awk/tambrix", "tambrix s/GiB",
        "wc s/GiB", "max RSS KiB"
}
{
    gib = $3 / 1073741824
    awk_share = $9 > 0 ? sprintf("%.1f", $9 / $4) : "-"
    awk_seconds = $9 > 0 ? sprintf("%.3f", $9) : "-"
    name = $1 ~ /^[0-9]+$/ ? "drawn-" $1 : $1
    printf "%-10s %8d %11.3f %21s %8.3f %8.3f %8s %11.2f %14.2f %12s %14.3f %9.3f %13d\n", name, $2, $4,
        sprintf("(%.3f + %.3f)", $5, $6), $8, $10, awk_seconds, $4 / $8, $4 / $10, awk_share, $4 / gib, $8 / gib, $7
}' "$results"

# The usual layout against the worst drawn one at the largest size, per GiB and as ratios
# to wc -l and to the floor, which the same load weighs on alike; and the layout that is
# dearest against the floor.
awk -v largest="$largest" '
$2 == largest && $1 == "usual" { usual = $4 / ($3 / 1073741824); usual_wc = $4 / $8; usual_floor = $4 / $10 }
$2 == largest && $1 ~ /^[0-9]+$/ {
    per_gib = $4 / ($3 / 1073741824)
    if (per_gib > worst) { worst = per_gib; worst_wc = $4 / $8; worst_floor = $4 / $10; seed = $1 }
}
$2 == largest && $4 / $10 > dearest { dearest = $4 / $10; dearest_name = $1 ~ /^[0-9]+$/ ? "drawn-" $1 : $1 }
END {
    if (usual > 0 && worst > 0) {
        printf "\nat %d MiB: usual %.3f s/GiB (%.2f x wc, %.2f x floor); worst drawn, seed %d: %.3f s/GiB (%.2f x wc, %.2f x floor); worst / usual %.2f\n",
            largest, usual, usual_wc, usual_floor, seed, worst, worst_wc, worst_floor, worst / usual
    }
    if (dearest > 0) {
        printf "at %d MiB, against the floor: the dearest layout is %s, %.2f x\n", largest, dearest_name, dearest
    }
}' "$results"

echo
awk '
BEGIN {
    printf "%-10s %8s %11s %17s %9s %16s %9s\n", "layout", "log MiB", "plain s", "every record s", "x plain",
        "a third s", "x plain"
}
{ printf "%-10s %8d %11.3f %17.3f %9.3f %16.3f %9.3f\n", $1, $2, $3, $4, $4 / $3, $5, $5 / $3 }' "$window_results"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
