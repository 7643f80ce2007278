#!/usr/bin/env bash
# bench/pack-sizes.sh [FOLDER] - what --compress saves: for every picture of FOLDER (any format
# glimtor-prep reads, fitted to 128 x 64 unless it is a 1-bit BMP already), or by default for
# the corpus the tests draw (tests/pack/corpus.py, Pillow), the raw and compressed bytes in each
# layout, the totals, and the decoder's flash that --compress auto counts against them.
#
# Uses build/release's glimtor and glimtor-prep (cmake --preset release && cmake --build
# --preset release), or those of $GLIMTOR_BUILD.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMTOR_BUILD:-$root/build/release}
glimtor=$build/glimtor
prep=$build/glimtor-prep
for program in "$glimtor" "$prep"; do
    [ -x "$program" ] || {
        echo "bench/pack-sizes.sh: $program not found; build the release preset first" >&2
        exit 1
    }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The pictures as 1-bit BMPs in $scratch/bmp, listed in $scratch/list.
mkdir "$scratch/bmp"
if [ $# -gt 0 ]; then
    for picture in "$1"/*; do
        [ -f "$picture" ] || continue
        name=$(basename "${picture%.*}")
        "$prep" "$picture" "$scratch/bmp/$name.bmp" 2>/dev/null || continue
        echo "$name" >>"$scratch/list"
    done
else
    python=
    for candidate in $(type -ap python3); do
        if "$candidate" -c 'import PIL' 2>/dev/null; then
            python=$candidate
            break
        fi
    done
    [ -n "$python" ] || {
        echo "bench/pack-sizes.sh: no python3 with Pillow (python3-pil) for the corpus" >&2
        exit 1
    }
    "$python" "$root/tests/pack/corpus.py" "$scratch/png"
    while read -r name png size dither; do
        "$prep" --size "$size" --dither "$dither" "$png" "$scratch/bmp/$name.bmp"
        echo "$name" >>"$scratch/list"
    done <"$scratch/png/corpus.txt"
fi
[ -s "$scratch/list" ] || {
    echo "bench/pack-sizes.sh: no picture to measure" >&2
    exit 1
}

layouts=(pages rows xbm)
# glimtor's console line: "Compressed (stream format 1): R bytes raw, C compressed, D decoder",
# or "Stored (stream format 1): R bytes raw, C stored, D decoder: ..." for a picture it stores.
sizes() {
    "$glimtor" --layout "$1" --compress stream "$2" "$scratch/out.c" picture |
        sed -n 's/^\(Compressed\|Stored\) (stream format [0-9]*): \([0-9]*\) bytes raw, \([0-9]*\) \(compressed\|stored\), \([0-9]*\) decoder.*$/\2 \3 \5/p'
}
printf '%-16s' picture
for layout in "${layouts[@]}"; do printf ' %7s %7s' "$layout" stream; done
printf '\n'
declare -A raw_total packed_total
decoder=0
while read -r name; do
    printf '%-16s' "$name"
    for layout in "${layouts[@]}"; do
        read -r raw packed decoder < <(sizes "$layout" "$scratch/bmp/$name.bmp")
        printf ' %7s %7s' "$raw" "$packed"
        raw_total[$layout]=$((${raw_total[$layout]:-0} + raw))
        packed_total[$layout]=$((${packed_total[$layout]:-0} + packed))
    done
    printf '\n'
done <"$scratch/list"
printf '%-16s' total
for layout in "${layouts[@]}"; do
    printf ' %7s %7s' "${raw_total[$layout]}" "${packed_total[$layout]}"
done
printf '\n%-16s' "of raw"
for layout in "${layouts[@]}"; do
    printf ' %7s %7s' "" "$(awk -v p="${packed_total[$layout]}" -v r="${raw_total[$layout]}" \
        'BEGIN { printf "%.3f", p / r }')"
done
printf '\ndecoder (glimtor_unpack.h, ATmega328P, avr-gcc -Os): %s bytes of flash\n' "$decoder"
