# Decodes a Photoshop image resource section (a 32-bit length, then the
# resource blocks) with python3-psd-tools and prints, as JSON, each
# resource in file order: id, name and what psd-tools makes of its data.
# argv[1] is the file holding the section; with argv[2] == "tiff" the file
# is a TIFF and the section is built from the bytes of its tag 34377.
import io
import json
import struct
import sys

from psd_tools.psd.image_resources import ImageResources


def tiff_tag(data, wanted):
    order = '>' if data[:2] == b'MM' else '<'
    (ifd,) = struct.unpack(order + 'I', data[4:8])
    (count,) = struct.unpack(order + 'H', data[ifd:ifd + 2])
    for i in range(count):
        e = ifd + 2 + 12 * i
        tag, kind, n = struct.unpack(order + 'HHI', data[e:e + 8])
        if tag == wanted:
            (offset,) = struct.unpack(order + 'I', data[e + 8:e + 12])
            return data[offset:offset + n] if n > 4 else data[e + 8:e + 8 + n]
    return None


raw = open(sys.argv[1], 'rb').read()
if len(sys.argv) > 2 and sys.argv[2] == 'tiff':
    block = tiff_tag(raw, 34377) or b''
    raw = struct.pack('>I', len(block)) + block

resources = ImageResources.read(io.BytesIO(raw))


def plain(v):
    if isinstance(v, (int, float, str, bool)) or v is None:
        return v
    if isinstance(v, bytes):
        return list(v)
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if hasattr(v, '__attrs_attrs__') and [a.name for a in v.__attrs_attrs__] == ['value']:
        return plain(v.value)
    if hasattr(v, '__attrs_attrs__') and [a.name for a in v.__attrs_attrs__] == ['_items']:
        return [plain(x) for x in v._items]
    if hasattr(v, 'value') and not hasattr(v, '__attrs_attrs__'):
        return plain(v.value)
    if hasattr(v, '__attrs_attrs__'):
        return {a.name: plain(getattr(v, a.name)) for a in v.__attrs_attrs__}
    try:
        return [plain(x) for x in v]
    except TypeError:
        return str(v)


out = []
for key, res in resources.items():
    data = res.data
    entry = {'id': int(key), 'name': res.name}
    try:
        entry['value'] = plain(data)
    except Exception as e:  # the raw bytes stay available
        entry['error'] = str(e)
    entry['raw'] = list(data if isinstance(data, bytes) else data.tobytes())
    out.append(entry)
print(json.dumps(out))
