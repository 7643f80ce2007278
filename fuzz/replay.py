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
            drawn_size, drawn = pbm_pixels(f.read())
        if drawn_size != size:
            print(f"{name}: glimtor-view shows {drawn_size}, the file holds {size}")
            wrong += 1
        elif drawn != stored_pixels(data, *size):
            print(f"{name}: glimtor-view shows other pixels than the file holds")
            wrong += 1
    print(f"{len(files)} files: {accepted} accepted, {refused} refused, {wrong} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
