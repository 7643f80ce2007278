#!/usr/bin/env bash
# bench/compare-prep.sh [RUNS] - glimtor-prep next to what a user would run instead, ImageMagick's
# convert, on a 640 x 480 logo (ImageMagick's built-in logo:) and a 1920 x 1080 photo-like
# picture, thresholded and with Floyd-Steinberg: the median wall time of RUNS interleaved runs
# of each (default 50), their ratio, and the peak memory of one run of each (/usr/bin/time).
set -euo pipefail

runs=${1:-50}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
# ImageMagick's own program, not a wrapper that may stand before it on the PATH.
convert=${CONVERT:-/usr/bin/convert}
for tool in "$convert" /usr/bin/time; do
    [ -x "$tool" ] || {
        echo "compare-prep.sh: $tool not found (Debian: imagemagick, time)" >&2
        exit 1
    }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMTOR_TESTS=OFF \
    -DGLIMTOR_BENCH=ON >/dev/null
cmake --build "$build" --target glimtor-prep run_timer >/dev/null
prep=$build/glimtor-prep

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$convert" logo: logo.png
"$convert" -size 1920x1080 -seed 1 plasma:fractal -blur 0x3 photo.png

fit=(-resize 128x64 -background white -gravity center -extent 128x64)
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
for picture in logo.png photo.png; do
    for mode in threshold floyd-steinberg; do
        if [ $mode = threshold ]; then
            ours=("$prep" "$picture" ours.bmp)
            theirs=("$convert" "$picture" "${fit[@]}" -threshold 50% -type bilevel BMP3:theirs.bmp)
        else
            ours=("$prep" --dither floyd-steinberg "$picture" ours.bmp)
            theirs=("$convert" "$picture" "${fit[@]}" -dither FloydSteinberg -monochrome
                BMP3:theirs.bmp)
        fi
        echo "== $picture, $mode"
        "$build/bench/run_timer" "$runs" -- "${ours[@]}" -- "${theirs[@]}"
        echo "peak memory: glimtor-prep $(peak "${ours[@]}") KiB, convert $(peak "${theirs[@]}") KiB"
    done
done
