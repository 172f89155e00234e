#!/usr/bin/env bash
# The x86-64 program runs on any x86-64; only the wide line searches, built with AVX2, BMI1 and
# POPCNT (and AVX-512BW and VBMI2 for the widest) and chosen at start where the processor has
# them, may hold those instructions. Fails unless
# - the wide units (line_ends_wide.cpp.o and line_ends_widest.cpp.o in the core library)
#   define no symbol that other units could link to but find_wide and find_widest: a
#   function one shares with the rest of the program
#   (an inline function, a template instantiated there too) could be the copy the linker
#   keeps for everyone, AVX2 and all. DW.ref.__gxx_personality_v0, the weak pointer to the
#   C++ personality routine that a unit with exception cleanups holds when it is built
#   without optimisation (the --coverage -O0 build of scripts/coverage.sh), is data that
#   every such unit holds alike, and no code;
# - no function of the program outside the wide searches holds an AVX (VEX or EVEX) or
#   BMI1/POPCNT instruction. Their own functions are named by their vector types (Bytes32,
#   Bytes64 and its Mask64), which an unoptimised or sanitised build leaves out of line.
#   (tzcnt is left out: objdump calls rep bsf so, which any x86-64 runs and compilers emit
#   without BMI.)
#
#   scripts/check-wide-code.sh CORE_LIBRARY PROGRAM
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: scripts/check-wide-code.sh CORE_LIBRARY PROGRAM" >&2
    exit 2
fi
status=0
shared=$(nm -C --defined-only "$1" | awk '
    /^line_ends_widest?\.cpp\.o(bj)?:$/ { unit = 1; next }
    /:$/ { unit = 0 }
    unit && NF >= 3 && $2 ~ /^[A-Z]$/ && $0 !~ /tambrix::line_ends::find_widest?\(/ &&
        !($2 == "V" && $3 == "DW.ref.__gxx_personality_v0") { print }')
if [ -n "$shared" ]; then
    echo "check-wide-code.sh: the wide units share more than find_wide and find_widest:" >&2
    echo "$shared" >&2
    status=1
fi
outside=$(objdump -d --no-show-raw-insn -C "$2" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = $0; next }
    $2 ~ /^(v[a-z0-9]+|blsr|blsi|blsmsk|andn|bextr|popcnt|lzcnt)$/ || /%[yz]mm/ {
        if (name !~ /find_wide|Bytes32|Bytes64|Mask64/) { print name }
    }' | sort -u)
if [ -n "$outside" ]; then
    echo "check-wide-code.sh: instructions of the wide search outside it, in:" >&2
    echo "$outside" >&2
    status=1
fi
exit "$status"
