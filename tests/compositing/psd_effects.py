# Reads layer-effect data written by the tests through python3-psd-tools
# and prints what it found as JSON: argv[1] is the 'lrFX' data, argv[2] the
# 'lfx2' data (either may be "-" for none).  Each is framed as the tagged
# block of a Photoshop layer record before psd-tools reads it.
import io
import json
import os
import struct
import sys

from psd_tools.psd.tagged_blocks import TaggedBlock

# The shared module is imported without leaving compiled files in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'common'))
from psdvalues import name, plain  # noqa: E402


def framed(key, data):
    padded = data + b'\0' * ((4 - len(data) % 4) % 4)
    return b'8BIM' + key + struct.pack('>I', len(padded)) + padded


result = {}
if sys.argv[1] != '-':
    data = open(sys.argv[1], 'rb').read()
    block = TaggedBlock.read(io.BytesIO(framed(b'lrFX', data)), version=1, padding=4)
    effects = block.data
    items = []
    for ostype, info in effects.items():
        item = {'type': name(ostype)}
        for field in ('version', 'blur', 'intensity', 'angle', 'distance', 'enabled', 'opacity',
                      'use_global_angle', 'depth', 'bevel_style', 'highlight_opacity',
                      'shadow_opacity', 'direction', 'visible', 'invert'):
            if hasattr(info, field) and getattr(info, field) is not None:
                item[field] = int(getattr(info, field))
        for field in ('blend_mode', 'highlight_blend_mode', 'shadow_blend_mode'):
            if hasattr(info, field):
                item[field] = name(getattr(info, field))
        items.append(item)
    result['lrFX'] = {'version': effects.version, 'items': items}
if sys.argv[2] != '-':
    data = open(sys.argv[2], 'rb').read()
    block = TaggedBlock.read(io.BytesIO(framed(b'lfx2', data)), version=1, padding=4)
    result['lfx2'] = {'version': block.data.version, 'descriptor_version': block.data.data_version,
                      'descriptor': plain(block.data)}
print(json.dumps(result, sort_keys=True))
