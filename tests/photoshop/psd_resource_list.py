"""Writes a Photoshop image-resource list with python3-psd-tools (without
the list's own 4-byte length) to the file named by the first argument."""
import io
import struct
import sys

from psd_tools.psd import image_resources as ir

items = [
    (1005, '', struct.pack('>IhhIhh', 300 << 16, 1, 2, 150 << 16, 1, 3)),
    (1006, '', b'\x04Mask\x04Spot'),
    (1008, '', b'abc'),
    (1037, '', struct.pack('>i', 120)),
    (1049, '', struct.pack('>i', 45)),
    (1039, '', b'ICCDATA'),
    (1045, '', struct.pack('>I', 2) + 'Mä'.encode('utf-16-be') + struct.pack('>I', 3) + 'Spo'.encode('utf-16-be')),
    (2000, 'Outline', bytes(26)),
    (2001, 'Second', bytes(26)),
]
resources = ir.ImageResources()
for key, name, data in items:
    resources[key] = ir.ImageResource(key=key, name=name, data=data)
out = io.BytesIO()
resources.write(out)
with open(sys.argv[1], 'wb') as f:
    f.write(out.getvalue()[4:])
