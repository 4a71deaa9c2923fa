#!/usr/bin/env python3
"""Makes the pictures of the picture-placement tests (tests/host): one small
picture in every format the host imports, and two pictures of fine detail.

  placement.{tif,jpg,png,psd,bmp,pict,eps,sct}
      48 x 32 pixels, RGB: smooth gradients with a dark block near the top
      right and a light block near the bottom left, so that a picture at the
      wrong scale, place, angle or side shows, while the resampling filters
      of two renderers (which differ most at sharp edges) do not.  144 dpi
      (the PICT at 72 dpi: the writer keeps no other resolution).
  detail.{jpg,png}
      96 x 64 pixels at 288 dpi: stripes two pixels wide, upright in the
      left half and level in the right half, black and white with a tint;
      composited at 144 dpi each stripe is one pixel, which only the
      picture's full data holds.
  cmyk.{tif,jpg}
      One CMYK picture in two formats: 48 x 32 pixels at 144 dpi, ImageMagick's
      CMYK separation (no profile) of smooth hue and lightness ramps with a
      black bar, an uncompressed TIFF and a JPEG at quality 95 (no chroma
      subsampling), so that both hold nearly the same inks.

The Scitex CT and raster EPS files are written by the writers of
examples/formats/make_formats.py; the others by ImageMagick.  Run from this
folder; needs numpy, Pillow and ImageMagick."""

import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "examples", "formats"))
from make_formats import ppm, write_eps, write_sct  # noqa: E402


def placement_pixels():
    h, w = 32, 48
    y, x = np.mgrid[0:h, 0:w]
    r = 40 + x * 200 // (w - 1)
    g = 30 + y * 200 // (h - 1)
    b = 200 - (x + y) * 120 // (w + h - 2)
    img = np.stack([r, g, b], axis=-1).astype(np.uint8)
    img[4:14, 30:42] = (25, 20, 90)
    img[20:28, 5:15] = (250, 245, 200)
    return img


def detail_pixels():
    h, w = 64, 96
    y, x = np.mgrid[0:h, 0:w]
    upright = (x // 2) % 2 == 0
    level = (y // 2) % 2 == 0
    on = np.where(x < w // 2, upright, level)
    img = np.where(on[..., None], np.array([250, 250, 235]), np.array([15, 20, 60])).astype(np.uint8)
    return img


def cmyk_source_pixels():
    """Hues round the circle along x, from dark to light along y, and a
    black bar: every ink alone and together, each in many amounts."""
    h, w = 32, 48
    y, x = np.mgrid[0:h, 0:w]
    hue = x / w * 6.0
    k = np.floor(hue).astype(int) % 6
    f = hue - np.floor(hue)
    one, up, down, zero = np.ones_like(f), f, 1 - f, np.zeros_like(f)
    table = [(one, up, zero), (down, one, zero), (zero, one, up), (zero, down, one), (up, zero, one), (one, zero, down)]
    rgb = np.zeros((h, w, 3))
    for i, (r, g, b) in enumerate(table):
        sel = k == i
        rgb[sel] = np.stack([r, g, b], axis=-1)[sel]
    light = (0.15 + 0.8 * y / (h - 1))[..., None]
    rgb = rgb * light + (1 - light) * 0.2 * (y / (h - 1))[..., None]
    img = (rgb * 255 + 0.5).astype(np.uint8)
    img[12:20, 20:28] = (0, 0, 0)
    return img


def convert(img, dpi, target, *options):
    subprocess.run(["convert", "ppm:-", "-units", "PixelsPerInch", "-density", str(dpi), *options, target],
                   input=ppm(img), check=True, stdout=subprocess.DEVNULL)


def main():
    os.chdir(HERE)
    p = placement_pixels()
    convert(p, 144, "placement.tif", "-compress", "none")
    convert(p, 144, "placement.jpg", "-quality", "95", "-sampling-factor", "1x1")
    convert(p, 144, "png24:placement.png")
    convert(p, 144, "placement.psd")
    convert(p, 144, "bmp3:placement.bmp", "-type", "TrueColor")
    convert(p, 144, "pict:placement.pict")
    write_eps("placement.eps", p, 144)
    write_sct("placement.sct", p, 144)
    c = cmyk_source_pixels()
    convert(c, 144, "cmyk.tif", "-colorspace", "CMYK", "-compress", "none")
    convert(c, 144, "cmyk.jpg", "-colorspace", "CMYK", "-quality", "95", "-sampling-factor", "1x1")
    d = detail_pixels()
    convert(d, 288, "detail.jpg", "-quality", "95", "-sampling-factor", "1x1")
    convert(d, 288, "png24:detail.png")


if __name__ == "__main__":
    main()
