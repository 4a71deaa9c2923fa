#!/usr/bin/env python3
"""Makes a layered RGB Photoshop document at 72 dpi with ImageMagick and
prints, as JSON, its layers as python3-psd-tools reads them, each channel
enlarged by whole factors with numpy by repeating every row and every
column (nearest neighbour).

    psd_upscaled_layers.py OUT.psd FACTOR...

Prints {"dpi": resolution, "layers": [{"name", "bounds": [top, left,
bottom, right], "scaled": {FACTOR: [hex R, hex G, hex B]}}]}, bottom layer
first.  ImageMagick writes some blend keys byte-reversed, which psd-tools
refuses; OUT.psd is left with those keys turned round.
"""
import json
import os
import shutil
import subprocess
import sys

import numpy as np
from psd_tools import PSDImage

out, factors = sys.argv[1], [int(f) for f in sys.argv[2:]]
convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
# Layers whose neighbouring columns all differ, so that a column lost or
# taken from the wrong place shows.
subprocess.run([convert, "-units", "PixelsPerInch", "-density", "72", "-size", "16x12", "xc:rgb(250,240,230)",
                "(", "-size", "7x5", "gradient:red-blue", "-rotate", "90", "-resize", "7x5!", "-set", "label", "one", ")",
                "(", "-size", "5x4", "plasma:fractal", "-seed", "7", "-set", "label", "two", "-repage", "+3+2", ")",
                "-depth", "8", "-compress", "RLE", out], check=True)
data = open(out, "rb").read()
for key in (b"mron", b"ssid", b"krad"):
    data = data.replace(b"8BIM" + key, b"8BIM" + key[::-1])
with open(out, "wb") as f:
    f.write(data)

psd = PSDImage.open(out)
resolution = psd.image_resources.get_data(1005)
layers = []
for layer in psd:
    left, top, right, bottom = layer.bbox
    planes = [np.asarray(c, dtype=np.uint8) for c in layer.topil().split()[:3]]
    scaled = {}
    for f in factors:
        scaled[str(f)] = [np.repeat(np.repeat(p, f, axis=0), f, axis=1).tobytes().hex() for p in planes]
    layers.append({"name": layer.name, "bounds": [top, left, bottom, right], "scaled": scaled})
# The resolution is stored in 16.16 fixed point.
print(json.dumps({"dpi": resolution.horizontal / 65536 if resolution is not None else None, "layers": layers}))
