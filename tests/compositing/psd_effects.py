# Reads layer-effect data written by the tests through python3-psd-tools
# and prints what it found as JSON: argv[1] is the 'lrFX' data, argv[2] the
# 'lfx2' data (either may be "-" for none).  Each is framed as the tagged
# block of a Photoshop layer record before psd-tools reads it.
import io
import json
import struct
import sys

from psd_tools.psd.tagged_blocks import TaggedBlock


def framed(key, data):
    padded = data + b'\0' * ((4 - len(data) % 4) % 4)
    return b'8BIM' + key + struct.pack('>I', len(padded)) + padded


def name(v):
    for attr in ('value',):
        if hasattr(v, attr) and isinstance(getattr(v, attr), (bytes, str)):
            v = getattr(v, attr)
            break
    if isinstance(v, bytes):
        return v.decode('latin-1')
    return str(v)


def plain(v):
    # Descriptors and lists become dicts and lists; typed values their value.
    if hasattr(v, 'items') and callable(v.items):
        out = {name(k): plain(x) for k, x in v.items()}
        cls = getattr(v, 'classID', None)
        if cls is not None:
            out['__class__'] = name(cls)
        return out
    if hasattr(v, 'unit') and hasattr(v, 'value'):
        return {'unit': name(v.unit), 'value': float(v.value)}
    if hasattr(v, 'enum') and hasattr(v, 'typeID'):
        return {'type': name(v.typeID), 'enum': name(v.enum)}
    if isinstance(v, (list, tuple)) or (hasattr(v, '__iter__') and not isinstance(v, (str, bytes))
                                        and not hasattr(v, 'value')):
        return [plain(x) for x in v]
    if hasattr(v, 'value'):
        inner = v.value
        if isinstance(inner, (bool, int, float, str)):
            return inner
        return name(inner)
    return v if isinstance(v, (bool, int, float, str)) else name(v)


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
