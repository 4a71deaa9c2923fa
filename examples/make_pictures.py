#!/usr/bin/env python3
"""Makes the pictures of the example poster: sky.tif (200 x 150, RGB,
LZW-compressed TIFF at 72 dpi) and sun.png (120 x 120, RGB PNG at 144 dpi,
on the pale yellow of its box: the module reads a picture's samples as they
are, so the picture carries its background rather than transparency).
Run from this folder; needs Pillow (Debian: python3-pil)."""

import math

from PIL import Image, ImageDraw


def sky():
    img = Image.new("RGB", (200, 150))
    px = img.load()
    for y in range(150):
        for x in range(200):
            # A sky fading to the horizon over green hills.
            hill = 110 + 12 * math.sin(x / 23.0) + 6 * math.sin(x / 7.0)
            if y > hill:
                px[x, y] = (40 + (x * 3) % 40, 120 + y // 3, 50)
            else:
                t = y / 150.0
                px[x, y] = (int(70 + 120 * t), int(130 + 90 * t), int(230 - 20 * t))
    draw = ImageDraw.Draw(img)
    draw.ellipse((140, 20, 170, 50), fill=(255, 230, 90))
    img.save("sky.tif", compression="tiff_lzw", dpi=(72, 72))


def sun():
    img = Image.new("RGB", (120, 120), (255, 250, 179))
    draw = ImageDraw.Draw(img)
    for i in range(12):
        a = i * math.pi / 6
        draw.line((60 + 30 * math.cos(a), 60 + 30 * math.sin(a), 60 + 56 * math.cos(a), 60 + 56 * math.sin(a)),
                  fill=(250, 160, 30), width=6)
    draw.ellipse((30, 30, 90, 90), fill=(255, 200, 40), outline=(230, 120, 20), width=3)
    img.save("sun.png", dpi=(144, 144))


if __name__ == "__main__":
    sky()
    sun()
