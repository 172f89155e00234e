#!/usr/bin/env bash
# What --history costs, in CPU time (user + system) and peak resident size, the median of
# REPS runs in which the runs compared take turns, on a generated log of distinct calls held
# in the page cache (bench/gen_log.cpp, the usual layout):
#
#   nightly   a history that holds the first BASE MiB of the log, and the log grown by NEW
#             MiB since: `tambrix --history` over the grown log, against the plain run over
#             the NEW MiB alone. The history is put back before every run.
#   first     a new history over the BASE MiB, against the plain run over them.
#   rss       the peak resident size of a first run over BIG MiB.
#
#     bench/history.sh
#
# Settings, from the environment: REPS (default 9), BASE (default 256), NEW (default 1), BIG
# (default 1024, 0 leaves it out), WORK (default a new directory under /tmp, removed at the
# end), BUILD_DIR (default build/bench-run, RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
reps=${REPS:-9}
base=${BASE:-256}
new=${NEW:-1}
big=${BIG:-1024}
build=${BUILD_DIR:-$root/build/bench-run}
work=${WORK:-$(mktemp -d /tmp/tambrix-history-bench.XXXXXX)}
trap 'rm -rf "$work"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tambrix >/dev/null
tools="$work/tools"
mkdir -p "$tools"
"${CXX:-c++}" -std=c++20 -O2 -o "$tools/gen_log" bench/gen_log.cpp
"${CXX:-c++}" -std=c++20 -O2 -o "$tools/cpu_time" bench/cpu_time.cpp
tambrix="$build/tambrix"

# CPU seconds and peak KiB of one run in $1 of tambrix with the rest as its arguments.
measure() {
    local dir="$1"
    shift
    (cd "$dir" && "$tools/cpu_time" "$tambrix" "$@" >/dev/null 2>"$work/usage") || {
        cat "$work/usage" >&2
        exit 1
    }
    awk 'END { printf "%.4f %d\n", $1 + $2, $3 }' "$work/usage"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# The log: BASE MiB, then NEW MiB more, cut at a record so that the first part is whole.
"$tools/gen_log" $((base + new)) "$work/grown.log"
cut_at=$(grep -b -m1 -a '^CALLER #' <(tail -c +$((base * 1048576)) "$work/grown.log") | cut -d: -f1)
cut_at=$((base * 1048576 - 1 + cut_at))
mkdir -p "$work/nightly" "$work/plain-new" "$work/first" "$work/plain-base"
head -c "$cut_at" "$work/grown.log" >"$work/first/callers.log"
ln "$work/first/callers.log" "$work/plain-base/callers.log"
tail -c +$((cut_at + 1)) "$work/grown.log" >"$work/plain-new/callers.log"
(cd "$work/first" && "$tambrix" -q --history history.db /G /T /B /D)
cp "$work/first/history.db" "$work/history.base"
mv "$work/grown.log" "$work/nightly/callers.log"

for rep in $(seq "$reps"); do
    cp "$work/history.base" "$work/nightly/history.db"
    measure "$work/nightly" -q --history history.db /G /T /B /D >>"$work/nightly.times"
    measure "$work/plain-new" -q /G /T /B /D >>"$work/plain-new.times"
    rm -f "$work/first/history.db"
    measure "$work/first" -q --history history.db /G /T /B /D >>"$work/first.times"
    measure "$work/plain-base" -q /G /T /B /D >>"$work/plain-base.times"
done
nightly=$(cut -d' ' -f1 "$work/nightly.times" | median)
plain_new=$(cut -d' ' -f1 "$work/plain-new.times" | median)
first=$(cut -d' ' -f1 "$work/first.times" | median)
plain_base=$(cut -d' ' -f1 "$work/plain-base.times" | median)
first_rss=$(cut -d' ' -f2 "$work/first.times" | median)
echo "nightly: ${base} MiB held + ${new} MiB new: ${nightly} s; plain run over the ${new} MiB: ${plain_new} s;" \
    "ratio $(awk -v a="$nightly" -v b="$plain_new" 'BEGIN { printf "%.2f", a / b }')"
echo "first: new history over ${base} MiB: ${first} s (peak $((first_rss / 1024)) MiB); plain run: ${plain_base} s;" \
    "ratio $(awk -v a="$first" -v b="$plain_base" 'BEGIN { printf "%.2f", a / b }')"
echo "history file: $(($(stat -c %s "$work/history.base") / 1048576)) MiB for ${base} MiB of log"

if [ "$big" != 0 ]; then
    rm -rf "$work/first" "$work/plain-base" "$work/nightly" "$work/plain-new"
    mkdir -p "$work/big"
    "$tools/gen_log" "$big" "$work/big/callers.log"
    read -r seconds kib < <(measure "$work/big" -q --history history.db /G /T /B /D)
    echo "rss: new history over ${big} MiB: peak $((kib / 1024)) MiB, ${seconds} s"
fi
