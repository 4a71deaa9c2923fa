#!/usr/bin/env python3
"""Makes small pictures of every format the host imports and, for each, a
layout of one page with one picture box that shows it at 100 %, its box the
picture's size in points at (20, 20):

  bmp-rgb       24-bit Windows bitmap at 144 dpi (ImageMagick)
  bmp-indexed   8-bit run-length Windows bitmap at 72 dpi (ImageMagick)
  sct-cmyk      Scitex CT, CMYK, at 144 dpi
  sct-grey      Scitex CT, grey, at 72 dpi
  sct-rgb       Scitex CT, RGB, at 72 dpi
  psd-rgb       Photoshop document, RGB, at 144 dpi (ImageMagick)
  psd-cmyk      Photoshop document, CMYK, at 72 dpi (psd-tools)
  psd-grey      Photoshop document, grey, at 72 dpi (psd-tools)
  pict-rgb      PICT with 32-bit pixels at 72 dpi (ImageMagick)
  pict-indexed  PICT with an 8-bit colour table at 72 dpi (netpbm)
  eps-rgb       raster EPS as Photoshop writes it, RGB, at 144 dpi
  eps-cmyk      raster EPS, CMYK, at 72 dpi
  eps-grey      raster EPS, grey, at 72 dpi

Scitex CT and raster EPS files are written here, byte by byte, from the
formats' published layouts (the EPS draws its raster with PostScript, so
that Ghostscript renders it too).

  make_formats.py [FOLDER] [--only NAME,...]

writes into FOLDER (this script's folder by default).  Needs numpy, Pillow,
psd-tools, ImageMagick and netpbm (Debian: python3-numpy, python3-pil,
python3-psd-tools, imagemagick, netpbm)."""

import json
import math
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 60, 40


def rgb_pixels():
    """Gradients, a diagonal pattern and a dark block: a picture whose every
    part is different, so a shift or a flip shows."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    r = (x * 255 // (WIDTH - 1)).astype(np.uint8)
    g = (y * 255 // (HEIGHT - 1)).astype(np.uint8)
    b = np.where(((x + y) // 5) % 2 == 0, 230, 40).astype(np.uint8)
    img = np.stack([r, g, b], axis=-1)
    img[8:18, 36:50] = (20, 30, 120)
    return img


def cmyk_pixels():
    """Ink amounts (0 no ink, 255 full)."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    c = (x * 255 // (WIDTH - 1)).astype(np.uint8)
    m = (y * 255 // (HEIGHT - 1)).astype(np.uint8)
    yy = np.where(((x + y) // 5) % 2 == 0, 200, 20).astype(np.uint8)
    k = np.zeros_like(c)
    k[8:18, 36:50] = 180
    return np.stack([c, m, yy, k], axis=-1)


def grey_pixels():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    v = (x * 200 // (WIDTH - 1) + np.where(((x + y) // 5) % 2 == 0, 50, 0)).astype(np.uint8)
    v[8:18, 36:50] = 15
    return v


def run(args, stdin=None):
    subprocess.run(args, input=stdin, check=True, stdout=subprocess.DEVNULL)


def ppm(img):
    h, w = img.shape[:2]
    return b"P6\n%d %d\n255\n" % (w, h) + img.tobytes()


# ---- Scitex CT ------------------------------------------------------------------------

def scitex_float(v):
    """14 characters: sign, point, eight digits, exponent (+.25000000E+01)."""
    if v == 0:
        return b"+.00000000E+00"
    e = math.floor(math.log10(abs(v))) + 1
    m = abs(v) / 10 ** e
    digits = int(round(m * 1e8))
    if digits >= 10 ** 8:
        digits //= 10
        e += 1
    return ("%s.%08dE%+03d" % ("+" if v > 0 else "-", digits, e)).encode()


def write_sct(path, samples, dpi):
    """samples: (h, w) grey, (h, w, 3) RGB or (h, w, 4) CMYK ink amounts."""
    if samples.ndim == 2:
        samples = samples[:, :, None]
    h, w, seps = samples.shape
    header = bytearray(2048)
    header[0:80] = b" " * 80
    header[80:82] = b"CT"
    header[1024] = 1  # inches
    header[1025] = seps
    header[1026:1028] = {1: 8, 3: 7, 4: 15}[seps].to_bytes(2, "big")
    header[1028:1042] = scitex_float(h / dpi)
    header[1042:1056] = scitex_float(w / dpi)
    header[1056:1068] = b"%+012d" % h
    header[1068:1080] = b"%+012d" % w
    stored = 255 - samples if seps == 4 else samples  # CMYK: 255 is no ink
    even = w + (w & 1)
    lines = np.zeros((h, seps, even), np.uint8)
    lines[:, :, :w] = stored.transpose(0, 2, 1)
    with open(path, "wb") as f:
        f.write(bytes(header))
        f.write(lines.tobytes())


# ---- raster EPS -----------------------------------------------------------------------

def write_eps(path, samples, dpi):
    """A raster EPS as Photoshop writes it: the "%ImageData:" comment, then
    binary data after the label line, each row one block of a row's bytes
    per channel, drawn by the PostScript around it (one procedure per
    channel, each reading its block).  CMYK samples are ink amounts."""
    if samples.ndim == 2:
        samples = samples[:, :, None]
    h, w, n = samples.shape
    mode = {1: 1, 3: 3, 4: 4}[n]
    pw, ph = w * 72 // dpi, h * 72 // dpi
    matrix = "[%d 0 0 -%d 0 %d]" % (w, h, h)
    reads = " ".join("{currentfile row%d readstring pop}" % c for c in range(n))
    rows = " ".join("/row%d %d string def" % (c, w) for c in range(n))
    if n == 1:
        draw = "%d %d 8 %s %s image" % (w, h, matrix, reads)
    else:
        draw = "%d %d 8 %s %s true %d colorimage" % (w, h, matrix, reads, n)
    data = samples.astype(np.uint8).transpose(0, 2, 1).tobytes()
    label = b"beginimage\n"
    head = (
        "%%!PS-Adobe-3.0 EPSF-3.0\n"
        "%%%%Creator: Adobe Photoshop Version 7.0\n"
        "%%%%Title: %s\n"
        "%%%%BoundingBox: 0 0 %d %d\n"
        "%%%%HiResBoundingBox: 0 0 %d %d\n"
        "%%%%EndComments\n"
        "%%%%BeginProlog\n%%%%EndProlog\n%%%%BeginSetup\n%%%%EndSetup\n"
        "%%ImageData: %d %d 8 %d 0 %d 1 \"beginimage\"\n"
        "gsave\n"
        "%d %d scale\n"
        "%s\n"
        "/beginimage { %s } bind def\n"
        "%%%%BeginBinary: %d\n"
        % (os.path.basename(path), pw, ph, pw, ph, w, h, mode, w, pw, ph, rows, draw, len(label) + len(data))
    ).encode()
    with open(path, "wb") as f:
        f.write(head + label + data + b"\n%%EndBinary\ngrestore\n%%EOF\n")


# ---- the pictures ---------------------------------------------------------------------

def make_bmp_rgb(folder, name):
    run(["convert", "ppm:-", "-units", "PixelsPerInch", "-density", "144", "-type", "TrueColor",
         "bmp3:" + os.path.join(folder, name)], ppm(rgb_pixels()))
    return 144


def set_bmp_resolution(path, dpi):
    """Stores the resolution as the nearest whole number of pixels per metre
    (2835 for 72 dpi), as most writers do; ImageMagick truncates 72 dpi to
    2834, which the module's reader takes for 71 dpi."""
    with open(path, "r+b") as f:
        f.seek(38)
        f.write(struct.pack("<ii", round(dpi / 0.0254), round(dpi / 0.0254)))


def make_bmp_indexed(folder, name):
    path = os.path.join(folder, name)
    run(["convert", "ppm:-", "-units", "PixelsPerInch", "-density", "72", "-colors", "64", "-type", "Palette",
         "-compress", "RLE", "bmp3:" + path], ppm(rgb_pixels()))
    set_bmp_resolution(path, 72)
    return 72


def make_sct_cmyk(folder, name):
    write_sct(os.path.join(folder, name), cmyk_pixels(), 144)
    return 144


def make_sct_grey(folder, name):
    write_sct(os.path.join(folder, name), grey_pixels(), 72)
    return 72


def make_sct_rgb(folder, name):
    write_sct(os.path.join(folder, name), rgb_pixels(), 72)
    return 72


def make_psd_rgb(folder, name):
    run(["convert", "ppm:-", "-units", "PixelsPerInch", "-density", "144", os.path.join(folder, name)],
        ppm(rgb_pixels()))
    return 144


def make_psd_cmyk(folder, name):
    from psd_tools import PSDImage
    PSDImage.frompil(Image.fromarray(cmyk_pixels(), "CMYK")).save(os.path.join(folder, name))
    return 72


def make_psd_grey(folder, name):
    from psd_tools import PSDImage
    PSDImage.frompil(Image.fromarray(grey_pixels(), "L")).save(os.path.join(folder, name))
    return 72


def make_pict_rgb(folder, name):
    run(["convert", "ppm:-", "-units", "PixelsPerInch", "-density", "72", "pict:" + os.path.join(folder, name)],
        ppm(rgb_pixels()))
    return 72


def make_pict_indexed(folder, name):
    quantised = subprocess.run(["pnmquant", "64"], input=ppm(rgb_pixels()), check=True, capture_output=True).stdout
    with open(os.path.join(folder, name), "wb") as f:
        f.write(subprocess.run(["ppmtopict"], input=quantised, check=True, capture_output=True).stdout)
    return 72


def make_eps_rgb(folder, name):
    write_eps(os.path.join(folder, name), rgb_pixels(), 144)
    return 144


def make_eps_cmyk(folder, name):
    write_eps(os.path.join(folder, name), cmyk_pixels(), 72)
    return 72


def make_eps_grey(folder, name):
    write_eps(os.path.join(folder, name), grey_pixels(), 72)
    return 72


PICTURES = [
    ("bmp-rgb", "rgb.bmp", make_bmp_rgb),
    ("bmp-indexed", "indexed.bmp", make_bmp_indexed),
    ("sct-cmyk", "cmyk.sct", make_sct_cmyk),
    ("sct-grey", "grey.sct", make_sct_grey),
    ("sct-rgb", "rgb.sct", make_sct_rgb),
    ("psd-rgb", "rgb.psd", make_psd_rgb),
    ("psd-cmyk", "cmyk.psd", make_psd_cmyk),
    ("psd-grey", "grey.psd", make_psd_grey),
    ("pict-rgb", "rgb.pict", make_pict_rgb),
    ("pict-indexed", "indexed.pict", make_pict_indexed),
    ("eps-rgb", "rgb.eps", make_eps_rgb),
    ("eps-cmyk", "cmyk.eps", make_eps_cmyk),
    ("eps-grey", "grey.eps", make_eps_grey),
]


# ---- the layouts ----------------------------------------------------------------------

def layout(title, picture, dpi):
    """One 200 x 150 pt page; the picture box at (20, 20), the picture's size
    in points, without frame or background."""
    w, h = WIDTH * 72 / dpi, HEIGHT * 72 / dpi
    colour = lambda i, n, rgb, cmyk: {"id": i, "name": n, "rgb": rgb, "cmyk": cmyk}
    return {
        "format": "zpagora-document",
        "version": 1,
        "name": title,
        "page": {"width": 200, "height": 150, "doubleSided": False},
        "colours": [
            colour(0, "White", [65535, 65535, 65535], [0, 0, 0, 0]),
            colour(1, "Black", [0, 0, 0], [0, 0, 0, 65535]),
            colour(8, "Registration", [0, 0, 0], [65535, 65535, 65535, 65535]),
        ],
        "masters": [{"pages": [{"master": 0}], "items": []}],
        "spreads": [{"pages": [{"master": 1}], "items": [1]}],
        "items": [{
            "id": 1,
            "kind": "picture",
            "shape": "rectangle",
            "bounds": [20, 20, 20 + h, 20 + w],
            "background": {"color": -1, "shade": 1},
            "frame": {"width": 0, "color": 1, "shade": 1},
            "picture": {"file": picture, "scale": [1, 1], "offset": [0, 0]},
        }],
    }


def main():
    args = sys.argv[1:]
    only = None
    if "--only" in args:
        i = args.index("--only")
        only = set(args[i + 1].split(","))
        del args[i:i + 2]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for title, picture, make in PICTURES:
        if only is not None and title not in only:
            continue
        dpi = make(folder, picture)
        with open(os.path.join(folder, title + ".json"), "w") as f:
            json.dump(layout(title, picture, dpi), f, indent=2)
            f.write("\n")


if __name__ == "__main__":
    main()
