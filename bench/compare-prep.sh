#!/usr/bin/env bash
# bench/compare-prep.sh [RUNS] - glimtor-prep next to what a user would run instead and next to
# the bare decoders it cannot beat, on camera-sized pictures and on small files that declare
# huge ones. For each picture: glimtor-prep's median wall time over RUNS interleaved runs
# (default 5), its ratio to each peer and floor found, and the peak memory of one run of each.
#
# Peers (ImageMagick and libvips held to 4 threads): ImageMagick's convert (-resize 128x64,
# centred on white, -monochrome), Pillow (Image.open, thumbnail, convert('1'); the interpreter's
# start included), vips thumbnail then a threshold. Floors: djpeg (libjpeg-turbo, full size, to
# /dev/null) for JPEG, bench/png_rows (bare row-by-row libpng, which glimtor-prep uses, and
# libspng) for PNG. A peer that is not installed is left out (Debian: imagemagick, python3-pil,
# libvips-tools, libjpeg-turbo-progs, libspng-dev, time).
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
convert=${CONVERT:-/usr/bin/convert} # ImageMagick's own, not a wrapper earlier on the PATH
for tool in "$convert" /usr/bin/time /usr/bin/python3; do
    [ -x "$tool" ] || {
        echo "compare-prep.sh: $tool not found (Debian: imagemagick, time, python3)" >&2
        exit 1
    }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLIMTOR_TESTS=OFF \
    -DGLIMTOR_BENCH=ON -DGLIMTOR_HARDEN=ON >/dev/null
cmake --build "$build" --target glimtor-prep run_timer png_rows >/dev/null
prep=$build/glimtor-prep
timer=$build/bench/run_timer
export MAGICK_THREAD_LIMIT=4 VIPS_CONCURRENCY=4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
echo "making the pictures..." >&2
"$convert" logo: logo.png
"$convert" -size 1920x1080 -seed 1 plasma:fractal -blur 0x3 photo.png
"$convert" photo.png -quality 90 photo.jpg
"$convert" -size 1500x1000 -seed 2 plasma:fractal -blur 0x2 -resize 6000x4000 -quality 92 \
    camera.jpg
"$convert" -size 6000x4000 -seed 3 plasma:fractal +noise Gaussian -quality 92 noisy.jpg
"$convert" camera.jpg camera.png
"$convert" camera.jpg -depth 16 PNG48:camera-16.png
# Small files that declare huge pictures, written byte by byte.
/usr/bin/python3 - <<'EOF'
import struct, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(w, h, row):
    z = zlib.compressobj(9)
    data = b''.join(z.compress(b'\0' + row) for _ in range(h)) + z.flush()
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', data) + chunk(b'IEND', b'')
open('wide.png', 'wb').write(png(64000000, 1, b'\xff' * 64000000))
open('tall.png', 'wb').write(png(1, 64000000, b'\xff'))
open('cut.png', 'wb').write(png(8000, 8000, b'\xff' * 8000)[:257])
screen = struct.pack('<HHBBB', 8000, 8000, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
frame = b',' + struct.pack('<HHHHB', 0, 0, 8000, 8000, 0) + b'\x02\x02\x4c\x01\x00'
open('screen.gif', 'wb').write(b'GIF89a' + screen + frame + b';')  # 35 bytes, complete
EOF

# png_rows decodes with libspng only where it was built with libspng-dev.
spng=""
"$build/bench/png_rows" spng logo.png 2>/dev/null && spng=yes

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# The median of glimtor-prep and of the other, side by side: "<ours us> <ratio>".
versus() {
    "$timer" "$runs" -- "$prep" "$picture" ours.bmp -- "$@" |
        sed -E 's/.*: [^ ]+ ([0-9]+) us, .* ratio ([0-9.]+)/\1 \2/'
}
have() { command -v "$1" >/dev/null; }

printf '%-16s %9s %9s %9s %9s %9s %9s %9s %9s\n' picture "ours ms" "÷ convert" "÷ Pillow" \
    "÷ vips" "÷ djpeg" "÷ spng" "÷ libpng" "peak MB"
for picture in logo.png photo.jpg photo.png camera.jpg noisy.jpg camera.png camera-16.png \
    wide.png tall.png screen.gif cut.png; do
    ratios=()
    ours=""
    run() { # name, then the command; "-" when it does not apply here
        local result
        result=$(versus "$@")
        ours=${result% *}
        ratios+=("${result#* }")
    }
    case $picture in
    wide.png | tall.png | screen.gif | cut.png) ratios+=(- - -) ;; # the peers would run for minutes
    *)
        run "$convert" "$picture" -resize 128x64 -background white -gravity center -extent 128x64 \
            -monochrome BMP3:theirs.bmp
        if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
            run /usr/bin/python3 -c "import sys
from PIL import Image
im = Image.open(sys.argv[1]); im.thumbnail((128, 64)); im.convert('1').save('theirs.bmp')" \
                "$picture"
        else
            ratios+=(-)
        fi
        if have vips; then
            run sh -c 'vips thumbnail "$0" t.v 128 --height 64 &&
                vips relational_const t.v theirs.png moreeq 128' "$picture"
        else
            ratios+=(-)
        fi
        ;;
    esac
    if [[ $picture == *.jpg ]] && have djpeg; then
        run djpeg -outfile /dev/null "$picture"
    else
        ratios+=(-)
    fi
    if [[ $picture == *.png ]]; then
        if [ -n "$spng" ]; then
            run "$build/bench/png_rows" spng "$picture"
        else
            ratios+=(-)
        fi
        run "$build/bench/png_rows" libpng "$picture"
    else
        ratios+=(- -)
    fi
    [ -n "$ours" ] || ours=$(versus true | cut -d' ' -f1)
    printf '%-16s %9.1f %9s %9s %9s %9s %9s %9s %9.1f\n' "$picture" "$((ours))e-3" "${ratios[@]}" \
        "$(peak "$prep" "$picture" ours.bmp)e-3"
done
