#!/usr/bin/env python3
"""Makes a layered RGB Photoshop document with ImageMagick and prints what
python3-psd-tools reads from it.

    psd_document.py OUT.psd COMPRESSION(None|RLE)

Prints:
    doc WIDTH HEIGHT CHANNELS COMPRESSION
    composite HEX_R HEX_G HEX_B
    layer NAME LEFT TOP RIGHT BOTTOM HEX_R HEX_G HEX_B     (bottom layer first)
ImageMagick writes some blend keys byte-reversed, which psd-tools refuses;
OUT.psd is left with those keys turned round, and psd-tools reads it so (no
blend mode is judged here).
"""
import os
import shutil
import subprocess
import sys

from psd_tools import PSDImage

out, compression = sys.argv[1], sys.argv[2]
convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
subprocess.run([convert, "-size", "16x12", "xc:rgb(250,240,230)",
                "(", "-size", "8x6", "gradient:red-blue", "-set", "label", "one", ")",
                "(", "-size", "5x4", "xc:rgb(10,200,30)", "-set", "label", "two", "-repage", "+3+2", ")",
                "-depth", "8", "-compress", compression, out], check=True)
data = open(out, "rb").read()
for key in (b"mron", b"ssid", b"krad"):
    data = data.replace(b"8BIM" + key, b"8BIM" + key[::-1])
with open(out, "wb") as f:
    f.write(data)
psd = PSDImage.open(out)
print("doc", psd.width, psd.height, psd.channels, int(psd._record.image_data.compression))
print("composite", *[c.tobytes().hex() for c in psd.topil().split()])
for layer in psd:
    left, top, right, bottom = layer.bbox
    print("layer", layer.name, left, top, right, bottom, *[c.tobytes().hex() for c in layer.topil().split()[:3]])
