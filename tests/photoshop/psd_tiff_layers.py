# Reads the Photoshop layer block of a layered TIFF (tag 37724) with
# python3-psd-tools' layer-info reader and prints, as JSON: the tag's count
# and offset and the file's size, and per layer the name, bounds, blend
# key, opacity, clipping, flag byte, the tagged blocks (keys, and the
# lengths of 'lfx2' and 'lrFX'), 'luni', 'lnsr', 'lyid', 'lspf', 'knko',
# the 'lfx2' descriptor, and each channel decoded.  argv[1] is the TIFF,
# which must be big-endian for psd-tools to read the block.
import io
import json
import os
import struct
import sys

from psd_tools.constants import Tag
from psd_tools.psd.layer_and_mask import LayerInfo

# The shared module is imported without leaving compiled files in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'common'))
from psdvalues import name, plain  # noqa: E402


data = open(sys.argv[1], 'rb').read()
order = '>' if data[:2] == b'MM' else '<'
(ifd,) = struct.unpack(order + 'I', data[4:8])
(count,) = struct.unpack(order + 'H', data[ifd:ifd + 2])
tag_count = tag_offset = None
for i in range(count):
    e = ifd + 2 + 12 * i
    tag, kind, n = struct.unpack(order + 'HHI', data[e:e + 8])
    if tag == 37724:
        (tag_offset,) = struct.unpack(order + 'I', data[e + 8:e + 12])
        tag_count = n
out = {'count': tag_count, 'offset': tag_offset, 'size': len(data), 'layers': []}
block = data[tag_offset:tag_offset + tag_count]
assert block[:36] == b'Adobe Photoshop Document Data Block\0', block[:36]
assert block[36:44] == b'8BIMLayr', block[36:44]
(layr_length,) = struct.unpack('>I', block[44:48])
out['layr_length'] = layr_length
layr = block[48:48 + layr_length]
# The structure after the layers: padding to 4 from '8BIM', the global
# layer mask block ('LMsk'), the pattern block ('Patt'); as Photoshop's
# readers do, each block's length is raised to a multiple of 4.
at = 36 + 12 + layr_length
at += (4 - (at - 36) % 4) % 4
for key in (b'LMsk', b'Patt'):
    assert block[at:at + 8] == b'8BIM' + key, (key, block[at:at + 8])
    (n,) = struct.unpack('>I', block[at + 8:at + 12])
    at += 12 + ((n + 3) & ~3)
out['structure_end'] = at
out['after'] = list(data[tag_offset + at:tag_offset + at + 4])
info = LayerInfo._read_body(io.BytesIO(layr), 'macroman', 1)
out['layer_count'] = info.layer_count

for record, channels in zip(info.layer_records, info.channel_image_data):
    flags = record.flags
    raw_flags = flags.tobytes()[0] if hasattr(flags, 'tobytes') else None
    layer = {
        'name': record.name,
        'bounds': [record.top, record.left, record.bottom, record.right],
        'blend': name(record.blend_mode),
        'opacity': record.opacity,
        'clipping': int(record.clipping.value) if hasattr(record.clipping, 'value') else int(record.clipping),
        'flags': raw_flags,
        'blocks': [name(k) for k in record.tagged_blocks.keys()],
    }
    blocks = record.tagged_blocks
    for key, tag in (('luni', Tag.UNICODE_LAYER_NAME), ('lnsr', Tag.LAYER_NAME_SOURCE_SETTING),
                     ('lyid', Tag.LAYER_ID), ('lspf', Tag.PROTECTED_SETTING), ('knko', Tag.KNOCKOUT_SETTING)):
        if tag in blocks:
            layer[key] = plain(blocks.get_data(tag))
    if Tag.OBJECT_BASED_EFFECTS_LAYER_INFO in blocks:
        layer['lfx2'] = plain(blocks.get_data(Tag.OBJECT_BASED_EFFECTS_LAYER_INFO))
    planes = {}
    for ci, channel in zip(record.channel_info, channels):
        cid = int(ci.id.value) if hasattr(ci.id, 'value') else int(ci.id)
        m = record.mask_data
        if cid == -2 and m is not None:
            w, h = m.right - m.left, m.bottom - m.top
        else:
            w, h = record.right - record.left, record.bottom - record.top
        planes[str(cid)] = list(channel.get_data(w, h, 8, 1))
    layer['channels'] = planes
    out['layers'].append(layer)

# The lengths of the effect blocks as stored, from the raw bytes.
lengths = {}
for key in (b'lfx2', b'lrFX'):
    at = 0
    found = []
    while True:
        at = layr.find(b'8BIM' + key, at)
        if at < 0:
            break
        (n,) = struct.unpack('>I', layr[at + 8:at + 12])
        found.append(n)
        at += 12
    lengths[key.decode()] = found
out['effect_block_lengths'] = lengths
print(json.dumps(out))
