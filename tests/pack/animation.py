#!/usr/bin/env python3
"""animation.py OUT_DIR - draws a long 128 x 64 animation of the kinds small screens play, as
1-bit PNG frames OUT_DIR/frame0001.png, frame0002.png ... (744 of them, 40 ms each): a boot
logo drawn in, a held title, a spinner with a progress bar, a ball bouncing over the ground,
a marquee along the bottom line, a clock whose digits turn, and the logo drawn out again.
Holds and the ball's and spinner's loops repeat frames, as real animations do.

Drawn here with Pillow and its built-in bitmap font (no font file needed).
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

W, H = 128, 64
FONT = ImageFont.load_default()
INK, PAPER = 0, 255


def frame():
    img = Image.new("L", (W, H), PAPER)
    return img, ImageDraw.Draw(img)


def logo(d, reveal):
    """the boot logo: a box that grows and the name written into it, reveal from 0 to 1."""
    half_w, half_h = int(50 * reveal), int(18 * reveal)
    if half_w > 1 and half_h > 1:
        d.rectangle((64 - half_w, 28 - half_h, 64 + half_w, 28 + half_h), outline=INK, width=2)
    name = "glimtor"
    shown = name[: int(len(name) * max(0.0, reveal * 2 - 1) + 0.5)]
    d.text((44, 22), shown, font=FONT, fill=INK)


def spinner(d, k, progress):
    cx, cy, r = 64, 24, 12
    for i in range(8):
        a = 2 * math.pi * i / 8
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        size = 3 if i == k % 8 else 1
        d.ellipse((x - size, y - size, x + size, y + size), fill=INK)
    d.text((40, 42), "Loading", font=FONT, fill=INK)
    d.rectangle((14, 56, 114, 61), outline=INK)
    d.rectangle((16, 58, 16 + int(96 * progress), 59), fill=INK)


def ball(d, t):
    period = 40
    p = (t % period) / period
    x = 8 + int(112 * (t % (2 * period)) / (2 * period))
    y = 50 - int(40 * 4 * p * (1 - p))
    d.line((0, 58, W - 1, 58), fill=INK)
    for gx in range(0, W, 16):
        d.line((gx, 59, gx + 4, 63), fill=INK)
    d.ellipse((x - 5, y - 5, x + 5, y + 5), fill=INK)


def marquee(d, t):
    d.text((4, 4), "Status", font=FONT, fill=INK)
    d.line((0, 16, W - 1, 16), fill=INK)
    d.rectangle((8, 24, 40, 40), outline=INK)
    d.text((48, 26), "23.5 C", font=FONT, fill=INK)
    text = "   glimtor plays its frames from flash, changes only   "
    width = 6 * len(text)
    d.text((W - (t * 2) % width, 52), text, font=FONT, fill=INK)


def clock(d, t):
    seconds = 10 * 60 + t // 25
    d.text((34, 10), "Uptime", font=FONT, fill=INK)
    big = Image.new("L", (40, 12), PAPER)
    ImageDraw.Draw(big).text((0, 0), "%02d:%02d" % (seconds // 60, seconds % 60), font=FONT,
                             fill=INK)
    d.bitmap((24, 26), big.resize((80, 24), Image.NEAREST).point(lambda v: 255 - v), fill=INK)


def frames():
    for i in range(40):
        img, d = frame()
        logo(d, (i + 1) / 40)
        yield img
    for _ in range(30):
        img, d = frame()
        logo(d, 1)
        yield img
    for i in range(160):
        img, d = frame()
        spinner(d, i // 2, (i // 8) / 19)
        yield img
    for t in range(200):
        img, d = frame()
        ball(d, t)
        yield img
    for t in range(150):
        img, d = frame()
        marquee(d, t)
        yield img
    for t in range(100):
        img, d = frame()
        clock(d, t)
        yield img
    for i in range(40):
        img, d = frame()
        logo(d, 1 - i / 40)
        yield img
    for _ in range(24):
        yield frame()[0]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: animation.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    n = 0
    for n, img in enumerate(frames(), 1):
        img.point(lambda v: 0 if v < 128 else 255).convert("1").save(
            os.path.join(out, "frame%04d.png" % n))
    print(n)


if __name__ == "__main__":
    main()
