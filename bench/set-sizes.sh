#!/usr/bin/env bash
# bench/set-sizes.sh [PICTURE...] - what glimtor-set --compress saves on an animation: for the
# pictures given (glimtor-set's operands: frames, a folder, a pattern or a GIF, fitted to
# 128 x 64, 40 ms a step), or by default for the 744-frame animation tests/pack/animation.py
# draws (Pillow), the bytes of every frame played, of the distinct frames, of the frames kept
# whole and of the changes, and the bytes an SSD1306 driver sends over the bus per step: each
# change's bytes, and 10 for a move of the display's address (its I2C address and 0x00, 0x21
# with two columns, 0x22 with two pages, its address and 0x40) wherever a change does not go on
# from the one before on its page, against a full frame (1024 bytes and one move).
#
# The bus bytes are counted by a program built with the host's C compiler that plays the set
# through glimtor_unpack.h once round its loop, as firmware does, and stops at a damaged step. Uses
# build/release's glimtor-set (cmake --preset release && cmake --build --preset release), or the
# one in $GLIMTOR_BUILD; the compiler is $CC, or cc.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${GLIMTOR_BUILD:-$root/build/release}
set_program=$build/glimtor-set
cc=${CC:-cc}
[ -x "$set_program" ] || {
    echo "bench/set-sizes.sh: $set_program not found; build the release preset first" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ $# -gt 0 ]; then
    pictures=("$@")
else
    python=
    for candidate in $(type -ap python3); do
        if "$candidate" -c 'import PIL' 2>/dev/null; then
            python=$candidate
            break
        fi
    done
    [ -n "$python" ] || {
        echo "bench/set-sizes.sh: no python3 with Pillow (python3-pil) for the animation" >&2
        exit 1
    }
    "$python" "$root/tests/pack/animation.py" "$scratch/frames" >/dev/null
    pictures=("$scratch/frames")
fi

# glimtor-set's console lines: "anim.c: F frames, D distinct, B bytes[, compressed (format 1):
# R of frames raw, P packed, C of changes, X decoder]".
"$set_program" --delay 40 -o "$scratch/raw.c" -- "${pictures[@]}" >"$scratch/raw.txt"
"$set_program" --delay 40 --compress stream -o "$scratch/anim.c" --header "$scratch/anim.h" \
    -- "${pictures[@]}" >"$scratch/anim.txt"
read -r frames distinct raw_bytes < <(sed -n \
    's/^.*: \([0-9]*\) frames, \([0-9]*\) distinct, \([0-9]*\) bytes$/\1 \2 \3/p' \
    "$scratch/raw.txt")
read -r all_bytes distinct_raw packed changes decoder < <(sed -n \
    's/^.*distinct, \([0-9]*\) bytes, compressed (format [0-9]*): \([0-9]*\) of frames raw, \([0-9]*\) packed, \([0-9]*\) of changes, \([0-9]*\) decoder$/\1 \2 \3 \4 \5/p' \
    "$scratch/anim.txt")
[ -n "${changes:-}" ] || {
    echo "bench/set-sizes.sh: glimtor-set made no changes: $(cat "$scratch/anim.txt")" >&2
    exit 1
}

cat >"$scratch/bus.c" <<'EOF'
#include <stdio.h>
#include "anim.h"
#define MOVE 10u
static unsigned char screen[anim_frame_bytes];
int main(void) {
    struct glimtor_unpack u;
    uint32_t offset, count, at, i, k;
    unsigned long step, total = 0, most = 0;
    unsigned f0 = anim_step_frame[0];
    glimtor_unpack_begin(&u, anim_packed + anim_frame_at[f0],
                         anim_frame_at[f0 + 1] - anim_frame_at[f0]);
    for (k = 0; k < anim_frame_bytes; ++k) screen[k] = glimtor_unpack_next(&u);
    for (i = 1; i <= anim_step_count; ++i) {
        unsigned long bus = 0;
        step = i % anim_step_count;
        at = UINT32_MAX;
        glimtor_unpack_begin(&u, anim_changes + anim_step_at[step],
                             anim_step_at[step + 1] - anim_step_at[step]);
        while (glimtor_unpack_change(&u, &offset, &count)) {
            if (offset != at || offset % anim_width == 0) bus += MOVE;
            bus += count;
            for (at = offset + count; count--;) screen[offset++] = glimtor_unpack_next(&u);
        }
        if (glimtor_unpack_failed(&u)) return printf("step %lu is damaged\n", step), 1;
        total += bus;
        if (bus > most) most = bus;
    }
    printf("%lu %lu %lu\n", total, most, (unsigned long)anim_frame_bytes + MOVE);
    return 0;
}
EOF
"$cc" -std=c99 -O2 -Wall -Wextra -pedantic -Werror -I "$root/include" -I "$scratch" \
    "$scratch/bus.c" "$scratch/anim.c" -o "$scratch/bus"
read -r bus_total bus_most full_frame < <("$scratch/bus")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
frame_bytes=$((distinct_raw / distinct))
printf 'animation: %s frames (steps), %s distinct, %s bytes a frame\n' "$frames" "$distinct" \
    "$frame_bytes"
printf '%-36s %9s\n' "every frame played, raw" $((frames * frame_bytes))
printf '%-36s %9s\n' "distinct frames, raw" "$distinct_raw"
printf '%-36s %9s  (%s of the raw arrays)\n' "raw arrays (frames and steps)" "$raw_bytes" 1.000
printf '%-36s %9s\n' "compressed: frames kept whole" "$packed"
printf '%-36s %9s  (%s of the distinct frames)\n' "compressed: changes" "$changes" \
    "$(ratio "$changes" "$distinct_raw")"
printf '%-36s %9s  (%s of the raw arrays; decoder %s)\n' "compressed: every array" "$all_bytes" \
    "$(ratio "$all_bytes" "$raw_bytes")" "$decoder"
printf '%-36s %9s  (%s of a full frame, %s)\n' "bus bytes a step, mean" \
    "$(awk -v t="$bus_total" -v n="$frames" 'BEGIN { printf "%.1f", t / n }')" \
    "$(awk -v t="$bus_total" -v n="$frames" -v f="$full_frame" 'BEGIN { printf "%.3f", t / n / f }')" \
    "$full_frame"
printf '%-36s %9s  (%s of a full frame)\n' "bus bytes a step, most" "$bus_most" \
    "$(ratio "$bus_most" "$full_frame")"
