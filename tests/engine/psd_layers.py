# Reads a layered document written by the engine tests through
# python3-psd-tools and prints, as JSON, what it finds for every layer:
# name, blend mode, opacity, visibility, bounds, the user mask, and the
# layer's channel samples (transparency -1, colour 0.., user mask -2) as
# decoded by psd-tools.  argv[1] is the document.
import json
import sys

from psd_tools.psd import PSD
from psd_tools.constants import Tag

with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)

info = psd.layer_and_mask_information.layer_info
records = info.layer_records
channels = info.channel_image_data

out = []
for record, data in zip(records, channels):
    layer = {
        'name': record.name,
        'blend': record.blend_mode.value.decode('latin-1') if hasattr(record.blend_mode, 'value') else str(record.blend_mode),
        'opacity': record.opacity,
        'clipping': int(record.clipping.value) if hasattr(record.clipping, 'value') else int(record.clipping),
        'visible': not record.flags.visible is False and not bool(int(record.flags._raw if hasattr(record.flags, '_raw') else 0) & 2),
        'flags_visible': bool(record.flags.visible),
        'bounds': [record.top, record.left, record.bottom, record.right],
        'blocks': [k.value.decode('latin-1') if isinstance(k.value, bytes) else str(k.value) for k in record.tagged_blocks.keys()],
    }
    uni = record.tagged_blocks.get_data(Tag.UNICODE_LAYER_NAME)
    layer['unicode'] = uni
    lid = record.tagged_blocks.get_data(Tag.LAYER_ID)
    layer['id'] = lid
    m = record.mask_data
    if m is not None:
        layer['mask'] = {
            'bounds': [m.top, m.left, m.bottom, m.right],
            'default': m.background_color,
            'relative': bool(m.flags.pos_relative_to_layer),
            'disabled': bool(m.flags.mask_disabled),
            'invert': bool(m.flags.invert_mask),
        }
    planes = {}
    for ci, channel in zip(record.channel_info, data):
        cid = int(ci.id.value) if hasattr(ci.id, 'value') else int(ci.id)
        if cid == -2 and m is not None:
            w, h = m.right - m.left, m.bottom - m.top
        else:
            w, h = record.right - record.left, record.bottom - record.top
        raw = channel.get_data(w, h, 8, psd.header.version)
        planes[str(cid)] = list(raw)
    layer['channels'] = planes
    out.append(layer)

print(json.dumps(out))
