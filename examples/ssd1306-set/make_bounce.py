"""make_bounce.py - draws bounce.gif, the animation the ssd1306-set example plays by default.

A ball bounces on a floor line, 128 x 64, black on white (glimtor's dark pixels, which an
OLED lights): five drawn frames, the ball squashed on the floor, then higher and higher,
played up and back down (0 1 2 3 4 3 2 1), so three frames repeat; the ball stays longer
near the top, as a thrown ball does. It loops forever (NETSCAPE2.0 count 0). Pillow stores
each frame after the first as the rectangle that changed, which is what a player of the GIF
has to put together again.

    /usr/bin/python3 make_bounce.py [bounce.gif]
"""
import sys

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 128, 64
FLOOR = 58  # the floor line's row
RADIUS = 7
# Each drawn frame: the ball's centre height above the floor, its squash, how long it stays.
FRAMES = [(RADIUS - 2, 3, 80), (14, 0, 90), (26, 0, 100), (36, 0, 120), (42, 0, 200)]
ORDER = [0, 1, 2, 3, 4, 3, 2, 1]


def frame(height, squash):
    picture = Image.new("1", (WIDTH, HEIGHT), 1)
    draw = ImageDraw.Draw(picture)
    draw.line([(8, FLOOR), (WIDTH - 9, FLOOR)], fill=0)
    # The shadow shrinks as the ball rises.
    shadow = max(2, 12 - height // 4)
    draw.line([(64 - shadow, FLOOR + 2), (64 + shadow, FLOOR + 2)], fill=0)
    y = FLOOR - 1 - height
    draw.ellipse([64 - RADIUS - squash, y - RADIUS + squash, 64 + RADIUS + squash, y + RADIUS],
                 fill=0)
    # A light stripe across the ball, so that it turns as it flies.
    draw.line([(64 - RADIUS + 3, y - height // 8), (64 + RADIUS - 3, y + 2 - height // 8)],
              fill=1)
    return picture


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "bounce.gif"
    drawn = [frame(height, squash) for height, squash, _ in FRAMES]
    steps = [drawn[i].convert("P") for i in ORDER]
    steps[0].save(out, save_all=True, append_images=steps[1:],
                  duration=[FRAMES[i][2] for i in ORDER], loop=0, disposal=1)


main()
