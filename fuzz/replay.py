#!/usr/bin/env python3
"""replay.py GLIMTOR VIEW SCRATCH [OPTION ...] -- FILE ... - the fuzzer finds crashes and hangs
by itself; this looks for wrong results among the files it kept (fuzz/run.sh) and among the
committed ones (the Replay tests; a folder stands for the files in it). Each FILE goes through
glimtor with the options (glimtor OPTION ... FILE SCRATCH/out.c), and every file glimtor accepts
through glimtor-view (SCRATCH/out.c SCRATCH/out.pbm). The picture glimtor-view writes must be the
file's own pixels, read here from the bytes as the BMP format and glimtor's manual page define
them, apart from both programs' code:

- the rows start at the pixel-data offset (bytes 10..13), or at byte 62 when that offset points
  into the headers or the palette (14 + the info header size at 14..17 + 4 bytes for each
  palette entry: 1 or 2 as the colours-used field at 46..49 says, 2 for any other value);
- they are stored bottom-up, padded to 4 bytes, the leftmost pixel in the top bit, a 0 bit dark;
- without an option glimtor converts the module's 128 x 64 picture, with one the header's size
  (width at 18..21, height at 22..25).

With --layout grey2 or grey4, or --palette bwr or bwy, glimtor reads an 8-bit indexed BMP
instead, and glimtor-view writes a PGM of each pixel's lightness level (0 black) or a PPM of
black, white and the colour; the expected picture comes from the file as docs/layouts.md
defines it:

- the palette is the entries the colours-used field counts (256 for 0), no more than lie
  between the headers and the pixel-data offset; the rows start at that offset, bottom-up,
  one byte a pixel, padded to 4 bytes;
- a grey entry's level is the nearest of n levels of equal CIE L* steps (4 for grey2, 16 for
  grey4) to the L* of its Rec. 709 luminance on linearised sRGB; a palette entry becomes black,
  white or the colour (red FF0000, yellow FFFF00), the nearest in linear RGB, a tie going to
  black, then white.

Prints one line for each file whose result is wrong, and the counts; the status is 1 when any
result is wrong or a run ended other than with status 0 or 1.
"""
import os
import struct
import subprocess
import sys

MODULE = (128, 64)


def stored_pixels(data, width, height):
    """The dark pixels of the file's rows, top row first, as rows of booleans."""
    info_size = struct.unpack_from("<I", data, 14)[0]
    used = struct.unpack_from("<I", data, 46)[0]
    entries = used if used in (1, 2) else 2
    offset = struct.unpack_from("<I", data, 10)[0]
    start = offset if offset >= 14 + info_size + 4 * entries else 62
    stride = (width + 31) // 32 * 4
    rows = []
    for y in range(height):
        row = data[start + (height - 1 - y) * stride:][:stride]
        rows.append([not (row[x // 8] >> (7 - x % 8) & 1) for x in range(width)])
    return rows


def linear(v):
    c = v / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lightness_level(rgb, levels):
    """The level, 0 black to levels - 1 white, nearest the L* of an 0xRRGGBB colour."""
    r, g, b = (linear(rgb >> shift & 0xFF) for shift in (16, 8, 0))
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    f = y ** (1 / 3) if y > (6 / 29) ** 3 else y / (3 * (6 / 29) ** 2) + 4 / 29
    return round((116 * f - 16) * (levels - 1) / 100)


def nearest_tint(rgb, colour):
    """Black, white or the colour (as 0xRRGGBB), whichever is nearest in linear RGB."""
    lin = [linear(rgb >> shift & 0xFF) for shift in (16, 8, 0)]
    best = None
    for candidate in (0x000000, 0xFFFFFF, colour):
        c = [linear(candidate >> shift & 0xFF) for shift in (16, 8, 0)]
        d = sum((a - b) ** 2 for a, b in zip(lin, c))
        if best is None or d < best[0]:
            best = (d, candidate)
    return best[1]


def indexed_pixels(data, width, height, value):
    """value(entry colour) of each pixel of an 8-bit indexed BMP, top row first; None if a
    pixel names no entry."""
    info_size = struct.unpack_from("<I", data, 14)[0]
    used = struct.unpack_from("<I", data, 46)[0] or 256
    offset = struct.unpack_from("<I", data, 10)[0]
    first = 14 + info_size
    entries = min(used, max(0, (offset - first) // 4))
    palette = [data[first + 4 * i + 2] << 16 | data[first + 4 * i + 1] << 8 | data[first + 4 * i]
               for i in range(entries)]
    stride = (width + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:][:width]
        if len(row) < width or any(i >= entries for i in row):
            return None
        rows.append([value(palette[i]) for i in row])
    return rows


def pnm_pixels(pnm):
    """A binary PGM's (P5) values or a PPM's (P6) 0xRRGGBB colours: its size and its rows."""
    magic, size, top, raster = pnm.split(b"\n", 3)
    width, height = (int(v) for v in size.split())
    if magic == b"P5" and int(top) < 256:
        return (width, height), [list(raster[y * width:][:width]) for y in range(height)]
    if magic == b"P6" and top == b"255":
        return (width, height), [[raster[3 * (y * width + x)] << 16 |
                                  raster[3 * (y * width + x) + 1] << 8 |
                                  raster[3 * (y * width + x) + 2]
                                  for x in range(width)] for y in range(height)]
    raise ValueError("not a binary PGM or PPM")


def expected_pixels(options, data, width, height):
    """What glimtor-view must draw for the file with glimtor's options, top row first."""
    if "--palette" in options:
        colour = 0xFF0000 if options[options.index("--palette") + 1] == "bwr" else 0xFFFF00
        return indexed_pixels(data, width, height, lambda rgb: nearest_tint(rgb, colour))
    layout = options[options.index("--layout") + 1] if "--layout" in options else ""
    if layout in ("grey2", "grey4"):
        levels = 4 if layout == "grey2" else 16
        return indexed_pixels(data, width, height, lambda rgb: lightness_level(rgb, levels))
    return stored_pixels(data, width, height)


def pbm_pixels(pbm):
    """The dark pixels of a binary PBM (P4) as glimtor-view writes it: its size and its rows."""
    fields = pbm.split(b"\n", 2)
    if fields[0] != b"P4":
        raise ValueError("not a binary PBM")
    width, height = (int(v) for v in fields[1].split())
    stride = (width + 7) // 8
    raster = fields[2]
    return (width, height), [[bool(raster[y * stride + x // 8] >> (7 - x % 8) & 1)
                              for x in range(width)] for y in range(height)]


def main(argv):
    if "--" not in argv or len(argv) < 5:
        sys.exit(__doc__.split("\n")[0])
    split = argv.index("--")
    glimtor, view, scratch = argv[1:4]
    options, files = argv[4:split], []
    for given in argv[split + 1:]:
        if os.path.isdir(given):
            files += sorted(os.path.join(given, f) for f in os.listdir(given))
        else:
            files.append(given)
    out_c, out_pbm = os.path.join(scratch, "out.c"), os.path.join(scratch, "out.pbm")
    accepted = refused = wrong = 0
    for name in files:
        for stale in (out_c, out_pbm):
            if os.path.exists(stale):
                os.remove(stale)
        run = subprocess.run([glimtor, *options, name, out_c], capture_output=True, timeout=60)
        if run.returncode == 1:
            refused += 1
            continue
        if run.returncode != 0:
            print(f"{name}: glimtor ended with status {run.returncode}")
            wrong += 1
            continue
        accepted += 1
        shown = subprocess.run([view, out_c, out_pbm], capture_output=True, timeout=60)
        if shown.returncode != 0:
            print(f"{name}: glimtor-view refused glimtor's file: {shown.stderr.decode().strip()}")
            wrong += 1
            continue
        with open(name, "rb") as f:
            data = f.read()
        if options:
            size = struct.unpack_from("<ii", data, 18)
        else:
            size = MODULE
        with open(out_pbm, "rb") as f:
            written = f.read()
        drawn_size, drawn = (pbm_pixels if written.startswith(b"P4") else pnm_pixels)(written)
        if drawn_size != size:
            print(f"{name}: glimtor-view shows {drawn_size}, the file holds {size}")
            wrong += 1
        elif drawn != expected_pixels(options, data, *size):
            print(f"{name}: glimtor-view shows other pixels than the file holds")
            wrong += 1
    print(f"{len(files)} files: {accepted} accepted, {refused} refused, {wrong} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
