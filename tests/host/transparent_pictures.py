# Pictures with transparency for the composite tests, and what PIL makes of
# them over a colour: python3 transparent_pictures.py FOLDER.
#
# Every picture is 40 x 40 pixels at 144 dpi: a red disc, round it a ring of
# blue at half opacity, clear elsewhere (stored as 0, 0, 0, 0), in the forms
# a file gives transparency: PNG RGBA at 8 and 16 bits, PNG grey + alpha at 8
# and 16 bits, a palette PNG with tRNS, grey and RGB PNGs with a tRNS key
# colour, TIFF RGBA with unassociated and associated alpha (8 and 16 bits),
# and a TIFF whose extra sample is of no given kind (a channel, drawn
# opaque).  `disc.png` is the red disc alone (for the shadow test).
#
# For every picture P and background colour B (yellow, blue, white) PIL
# writes `P.over-B.png`: the picture as PIL reads it, turned RGBA, alpha
# composited over B; a picture whose extra sample is no alpha is the RGB it
# stores.  A grey picture the document calls grey is drawn as ink in the
# picture's colour (black here): `P.ink-over-B.png` is B * (1 - k / 255) with
# k = (255 - grey) * alpha / 255, from PIL's grey and alpha of the picture.
# `solid.tif` is opaque: the disc's red above, the ring's blue below, for
# the colours of a CMYK or grey composite.
import subprocess
import sys

import numpy as np
from PIL import Image

folder = sys.argv[1]
n = 40
y, x = np.mgrid[0:n, 0:n]
r = np.hypot(x - 19.5, y - 19.5)
rgba = np.zeros((n, n, 4), np.uint8)
ring = (r >= 11) & (r < 17)
disc = r < 11
rgba[ring] = (40, 90, 230, 128)
rgba[disc] = (220, 30, 20, 255)
dpi = (144, 144)


def out(name):
    return folder + "/" + name


Image.fromarray(rgba, "RGBA").save(out("rgba8.png"), dpi=dpi)
only = np.zeros_like(rgba)
only[disc] = (220, 30, 20, 255)
Image.fromarray(only, "RGBA").save(out("disc.png"), dpi=dpi)

# Grey + alpha: the disc dark grey, the ring light grey at half opacity.
la = np.zeros((n, n, 2), np.uint8)
la[ring] = (200, 128)
la[disc] = (40, 255)
Image.fromarray(la, "LA").save(out("la8.png"), dpi=dpi)

# Palette with transparencies: index 0 clear, 1 the disc, 2 the ring.
index = np.zeros((n, n), np.uint8)
index[ring] = 2
index[disc] = 1
pal = Image.fromarray(index, "P")
pal.putpalette([0, 0, 0, 220, 30, 20, 40, 90, 230] + [0] * (256 * 3 - 9))
pal.save(out("palette.png"), dpi=dpi, transparency=bytes([0, 255, 128]))

# Key colours: grey 0 and RGB (0, 0, 0) are clear.
grey = np.zeros((n, n), np.uint8)
grey[ring] = 200
grey[disc] = 40
Image.fromarray(grey, "L").save(out("greykey.png"), dpi=dpi, transparency=0)
rgb = rgba[:, :, :3].copy()
Image.fromarray(rgb, "RGB").save(out("rgbkey.png"), dpi=dpi, transparency=(0, 0, 0))

# 16-bit forms and the TIFFs, by ImageMagick from the 8-bit pictures.
def magick(*args):
    subprocess.run(["convert", *args], check=True)


magick(out("rgba8.png"), "-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=6", out("rgba16.png"))
magick(out("la8.png"), "-depth", "16", "-define", "png:bit-depth=16", "-define", "png:color-type=4", out("la16.png"))
Image.fromarray(rgba, "RGBA").save(out("rgba-unassociated.tif"), dpi=dpi)
magick(out("rgba8.png"), "-define", "tiff:alpha=associated", "-units", "PixelsPerInch", "-density", "144",
       out("rgba-associated.tif"))
magick(out("rgba8.png"), "-depth", "16", "-define", "tiff:alpha=associated", "-units", "PixelsPerInch",
       "-density", "144", out("rgba16-associated.tif"))
magick(out("rgba8.png"), "-depth", "16", "-units", "PixelsPerInch", "-density", "144",
       out("rgba16-unassociated.tif"))
magick(out("rgba8.png"), "-define", "tiff:alpha=unspecified", "-units", "PixelsPerInch", "-density", "144",
       out("rgba-unspecified.tif"))

solid = np.zeros((n, n, 3), np.uint8)
solid[: n // 2] = (220, 30, 20)
solid[n // 2 :] = (40, 90, 230)
Image.fromarray(solid, "RGB").save(out("solid.tif"), dpi=dpi)

backgrounds = {"yellow": (255, 236, 0), "blue": (0, 0, 255), "white": (255, 255, 255)}
pictures = ["rgba8.png", "rgba16.png", "la8.png", "la16.png", "palette.png", "greykey.png", "rgbkey.png",
            "rgba-unassociated.tif", "rgba-associated.tif", "rgba16-associated.tif", "rgba16-unassociated.tif",
            "rgba-unspecified.tif", "disc.png"]
for p in pictures:
    im = Image.open(out(p))
    if p == "rgba-unspecified.tif":
        # The extra sample is a channel: the picture is its RGB, opaque.
        im = Image.fromarray(rgba[:, :, :3], "RGB").convert("RGBA")
    else:
        im = im.convert("RGBA")
    for name, colour in backgrounds.items():
        under = Image.new("RGBA", im.size, colour + (255,))
        Image.alpha_composite(under, im).convert("RGB").save(out(p + ".over-" + name + ".png"), dpi=dpi)
    if im.mode == "RGBA" and p in ("la8.png", "la16.png", "greykey.png"):
        la = Image.open(out(p)).convert("LA")
        g = np.asarray(la, np.float64)
        k = (255 - g[:, :, 0]) * g[:, :, 1] / 255
        for name, colour in backgrounds.items():
            ink = np.stack([c * (1 - k / 255) for c in colour], axis=2)
            Image.fromarray(np.rint(ink).astype(np.uint8), "RGB").save(out(p + ".ink-over-" + name + ".png"))
