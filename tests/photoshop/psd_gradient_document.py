#!/usr/bin/env python3
"""Makes a layered RGB Photoshop document with ImageMagick, gives its first
layer the gradient fill block ('GdFl') a current editor writes (the GRADIENT
descriptor of psd_descriptor.py) with python3-psd-tools, and prints as JSON
what psd-tools reads from the result.

    psd_gradient_document.py OUT.psd

Prints {"width", "height", "composite": [hex R, hex G, hex B],
        "layers": [names, bottom first], "fill": {"type", "form", "dither",
        "reverse", "align", "name"}}.
ImageMagick writes some blend keys byte-reversed, which psd-tools refuses;
they are turned round first.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from psd_tools import PSDImage
from psd_tools.constants import Tag
from psd_tools.psd.descriptor import DescriptorBlock
from psd_tools.psd.tagged_blocks import TaggedBlock

import psd_descriptor

out = sys.argv[1]
convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
subprocess.run([convert, "-size", "16x12", "gradient:rgb(250,240,230)-rgb(20,40,60)",
                "(", "-size", "8x6", "gradient:red-blue", "-set", "label", "one", ")",
                "(", "-size", "5x4", "xc:rgb(10,200,30)", "-set", "label", "two", "-repage", "+3+2", ")",
                "-depth", "8", "-compress", "RLE", out], check=True)
data = open(out, "rb").read()
for key in (b"mron", b"ssid", b"krad"):
    data = data.replace(b"8BIM" + key, b"8BIM" + key[::-1])
with open(out, "wb") as f:
    f.write(data)

psd = PSDImage.open(out)
g = psd_descriptor.gradient()
block = DescriptorBlock(version=16, name=g.name, classID=g.classID, items=[(k, g[k]) for k in g])
psd[0]._record.tagged_blocks[Tag.GRADIENT_FILL_SETTING] = TaggedBlock(key=Tag.GRADIENT_FILL_SETTING, data=block)
psd.save(out)

psd = PSDImage.open(out)
fill = psd[0]._record.tagged_blocks.get_data(Tag.GRADIENT_FILL_SETTING)
grad = fill[b'Grad']
print(json.dumps({
    "width": psd.width, "height": psd.height,
    "composite": [c.tobytes().hex() for c in psd.topil().split()[:3]],
    "layers": [layer.name for layer in psd],
    "fill": {"type": fill[b'Type'].enum.decode('latin-1'), "form": grad[b'GrdF'].enum.decode('latin-1'),
             "dither": bool(fill[b'Dthr']), "reverse": bool(fill[b'Rvrs']), "align": bool(fill[b'Algn']),
             "name": str(grad[b'Nm  '].value)},
}))
