#!/usr/bin/env python3
"""corpus.py OUT_DIR - draws the compression corpus: the kinds of picture small monochrome
screens show (menus and text, status bars and icons, line art and charts, a boot screen) as
PNG files, and a list of how glimtor-prep should turn each into its 1-bit BMP.

Every picture is drawn here with Pillow (its built-in bitmap font for the text, so no font
file is needed); the photographs come from tests/web/pictures and are dithered by
glimtor-prep. OUT_DIR/corpus.txt has one line per picture:

    <name> <png> <W>x<H> <dither>
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTOS = os.path.join(HERE, "..", "web", "pictures")
FONT = ImageFont.load_default()
INK, PAPER = 0, 255


def canvas(w, h):
    img = Image.new("L", (w, h), PAPER)
    return img, ImageDraw.Draw(img)


def big_text(draw_on, xy, text, scale):
    """text in the built-in font, scaled up by whole pixels as a large UI font is."""
    w, h = draw_on.size
    small, d = canvas(w // scale + 1, h // scale + 1)
    d.text((0, 0), text, font=FONT, fill=INK)
    box = small.getbbox() if small.point(lambda v: 255 - v).getbbox() else None
    box = small.point(lambda v: 255 - v).getbbox()
    if not box:
        return
    glyphs = small.crop((0, 0, box[2], box[3])).resize((box[2] * scale, box[3] * scale),
                                                        Image.NEAREST)
    draw_on.paste(glyphs, xy)


def menu():
    img, d = canvas(128, 64)
    d.rectangle((0, 0, 127, 10), fill=INK)
    d.text((3, 0), "SETTINGS", font=FONT, fill=PAPER)
    items = ["Wi-Fi        on", "Bluetooth   off", "Brightness  70%", "Sleep after 5 m"]
    for i, item in enumerate(items):
        y = 13 + i * 12
        if i == 1:
            d.rectangle((0, y - 1, 121, y + 10), outline=INK)
        d.text((3, y), item, font=FONT, fill=INK)
    d.rectangle((124, 12, 127, 63), outline=INK)
    d.rectangle((125, 22, 126, 34), fill=INK)
    return img


def text_page():
    img, d = canvas(128, 64)
    lines = ["The quick brown fox", "jumps over the lazy", "dog. 0123456789 !?%",
             "Temp 21.5 C  RH 40%", "Up 3d 04:12:55"]
    for i, line in enumerate(lines):
        d.text((1, 1 + i * 12), line, font=FONT, fill=INK)
    return img


def battery(d, x, y, level):
    d.rectangle((x, y, x + 14, y + 7), outline=INK)
    d.rectangle((x + 15, y + 2, x + 16, y + 5), fill=INK)
    d.rectangle((x + 2, y + 2, x + 2 + level, y + 5), fill=INK)


def wifi(d, x, y):
    for i in range(4):
        d.rectangle((x + i * 3, y + 7 - 2 * i, x + i * 3 + 1, y + 7), fill=INK)


def status():
    img, d = canvas(128, 64)
    wifi(d, 2, 1)
    battery(d, 108, 1, 8)
    d.text((50, 0), "12:45", font=FONT, fill=INK)
    d.line((0, 10, 127, 10), fill=INK)
    big_text(img, (8, 20), "21:37", 3)
    d.text((30, 54), "Mon 14 Oct", font=FONT, fill=INK)
    return img


def boot():
    img, d = canvas(128, 64)
    d.rounded_rectangle((2, 2, 125, 61), radius=8, outline=INK, width=2)
    big_text(img, (16, 10), "glimtor", 2)
    d.text((28, 36), "version 1.0", font=FONT, fill=INK)
    d.rectangle((14, 50, 113, 55), outline=INK)
    d.rectangle((16, 52, 70, 53), fill=INK)
    return img


def chart():
    img, d = canvas(128, 64)
    d.line((10, 2, 10, 54), fill=INK)
    d.line((10, 54, 126, 54), fill=INK)
    for x in range(10, 127, 10):
        d.line((x, 54, x, 56), fill=INK)
        for y in range(4, 54, 10):
            d.point((x, y), fill=INK)
    pts = [(10 + x, 30 - 20 * math.sin(x / 12.0) * math.exp(-x / 150.0)) for x in range(117)]
    d.line(pts, fill=INK, width=1)
    d.text((0, 56), "0   2   4   6   8  10", font=FONT, fill=INK)
    return img


def bars():
    img, d = canvas(128, 64)
    heights = [12, 30, 22, 45, 38, 50, 18, 27, 41, 33]
    for i, h in enumerate(heights):
        x = 4 + i * 12
        d.rectangle((x, 60 - h, x + 8, 60), fill=INK if i % 2 else PAPER, outline=INK)
    d.line((0, 61, 127, 61), fill=INK)
    return img


def line_art():
    img, d = canvas(128, 64)
    d.ellipse((4, 4, 60, 60), outline=INK)
    d.ellipse((20, 20, 44, 44), outline=INK, width=2)
    d.polygon([(70, 60), (98, 4), (126, 60)], outline=INK)
    for i in range(0, 64, 8):
        d.line((64, i, 127 - i // 2, 63), fill=INK)
    return img


def icon(kind, size):
    img, d = canvas(size, size)
    s = size - 1
    if kind == "house":
        d.polygon([(0, s // 2), (s // 2, 0), (s, s // 2)], outline=INK, fill=INK)
        d.rectangle((s // 6, s // 2, s - s // 6, s), outline=INK)
        d.rectangle((s // 2 - s // 8, s * 2 // 3, s // 2 + s // 8, s), fill=INK)
    elif kind == "gear":
        c = s / 2
        pts = []
        for i in range(32):
            a = i * math.pi / 16
            r = c if (i // 2) % 2 == 0 else c * 0.72
            pts.append((c + r * math.cos(a), c + r * math.sin(a)))
        d.polygon(pts, fill=INK)
        d.ellipse((c - c / 3, c - c / 3, c + c / 3, c + c / 3), fill=PAPER)
    elif kind == "bell":
        d.pieslice((s // 6, 0, s - s // 6, s * 4 // 3), 180, 360, fill=INK)
        d.rectangle((s // 6, s * 2 // 3 - 1, s - s // 6, s * 5 // 6), fill=INK)
        d.rectangle((0, s * 5 // 6, s, s * 5 // 6 + max(1, s // 16)), fill=INK)
        d.ellipse((s // 2 - s // 8, s - s // 6, s // 2 + s // 8, s), fill=INK)
    elif kind == "heart":
        d.ellipse((0, 0, s // 2 + 1, s // 2 + 1), fill=INK)
        d.ellipse((s // 2 - 1, 0, s, s // 2 + 1), fill=INK)
        d.polygon([(0, s // 3), (s, s // 3), (s // 2, s)], fill=INK)
    return img


def icon_sheet():
    img, d = canvas(128, 64)
    kinds = ["house", "gear", "bell", "heart"]
    for i, k in enumerate(kinds):
        img.paste(icon(k, 24), (6 + i * 31, 6))
        d.text((4 + i * 31, 40), k, font=FONT, fill=INK)
    return img


def keypad():
    img, d = canvas(128, 64)
    for r in range(4):
        for c in range(4):
            x, y = 2 + c * 31, 1 + r * 16
            d.rounded_rectangle((x, y, x + 28, y + 13), radius=3, outline=INK)
            d.text((x + 11, y + 1), "123A456B789C*0#D"[r * 4 + c], font=FONT, fill=INK)
    return img


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "menu": menu(), "text": text_page(), "status": status(), "boot": boot(),
        "chart": chart(), "bars": bars(), "line-art": line_art(), "icons": icon_sheet(),
        "keypad": keypad(),
        "icon-gear-32": icon("gear", 32), "icon-bell-16": icon("bell", 16),
        "icon-house-48": icon("house", 48),
    }
    lines = []
    for name, img in pictures.items():
        path = os.path.join(out, name + ".png")
        img.save(path)
        lines.append("%s %s %dx%d none" % (name, path, img.size[0], img.size[1]))
    # Dithered photographs, as a boot screen with a picture has them.
    lines.append("photo %s 128x64 floyd-steinberg" % os.path.join(PHOTOS, "photo.jpg"))
    lines.append("logo %s 128x64 atkinson" % os.path.join(PHOTOS, "logo-alpha.png"))
    with open(os.path.join(out, "corpus.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
