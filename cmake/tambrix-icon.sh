#!/usr/bin/env bash
# Writes the program's icon, as Explorer shows tambrix.exe: a bar chart of calls per hour in
# the colours of the DOS screen it draws (yellow bars on blue, a grey axis), 32 x 32 pixels,
# as a one-image .ico with 32-bit pixels. Made at build time, the same bytes every time.
#     cmake/tambrix-icon.sh OUT.ico
set -euo pipefail
out="$1"
size=32
bytes() {
    local escaped="" one
    for value in "$@"; do
        printf -v one '\\x%02x' "$value"
        escaped+="$one"
    done
    printf '%b' "$escaped"
}
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }

pixels=$((size * size * 4))
mask=$((size * size / 8))
{
    # The icon directory: one image, then the image's entry.
    le16 0 && le16 1 && le16 1
    bytes "$size" "$size" 0 0 && le16 1 && le16 32 && le32 $((40 + pixels + mask)) && le32 22
    # Its bitmap header: twice the height, for the colours and the transparency mask.
    le32 40 && le32 "$size" && le32 $((2 * size)) && le16 1 && le16 32 && le32 0 && le32 $((pixels + mask))
    le32 0 && le32 0 && le32 0 && le32 0
    # Rows from the bottom, each pixel blue, green, red, alpha.
    heights=(9 17 24 13 21 7)
    for ((y = 0; y < size; y++)); do
        row=()
        for ((x = 0; x < size; x++)); do
            colour=(170 0 0)
            bar=$(((x - 4) / 4))
            if [ "$y" -eq 4 ] && [ "$x" -ge 3 ] && [ "$x" -le 28 ]; then
                colour=(170 170 170)
            elif [ "$x" -ge 4 ] && [ $(((x - 4) % 4)) -lt 3 ] && [ "$bar" -lt 6 ] && [ "$y" -gt 4 ] &&
                [ "$y" -le $((4 + heights[bar])) ]; then
                colour=(85 255 255)
            fi
            row+=("${colour[@]}" 255)
        done
        bytes "${row[@]}"
    done
    # Nothing transparent.
    for ((i = 0; i < mask; i++)); do
        bytes 0
    done
} >"$out"
