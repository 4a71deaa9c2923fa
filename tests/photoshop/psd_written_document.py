# Reads a Photoshop document with python3-psd-tools and prints, as JSON,
# what it finds: the header, the colour mode data's length, the image
# resources (id and name), the layer count as stored and per layer its
# name and bounds, the global layer mask's length, and the image data's
# channels decoded (each a list of bytes).  argv[1] is the document.
import json
import sys

from psd_tools.psd import PSD

with open(sys.argv[1], 'rb') as f:
    psd = PSD.read(f)

h = psd.header
out = {
    'channels': h.channels,
    'height': h.height,
    'width': h.width,
    'depth': h.depth,
    'mode': int(h.color_mode),
    'colour_mode_data': len(psd.color_mode_data.value) if hasattr(psd.color_mode_data, 'value') else 0,
    'resources': [[int(k), r.name] for k, r in psd.image_resources.items()],
}
lm = psd.layer_and_mask_information
info = lm.layer_info
out['layer_count'] = info.layer_count if info is not None else None
out['layers'] = []
if info is not None and info.layer_records is not None:
    for r in info.layer_records:
        out['layers'].append({'name': r.name, 'bounds': [r.top, r.left, r.bottom, r.right]})
gm = lm.global_layer_mask_info
out['global_mask'] = None if gm is None else {'opacity': gm.opacity, 'kind': int(gm.kind)}
out['compression'] = int(psd.image_data.compression)
planes = psd.image_data.get_data(h, split=True)
out['data'] = [list(p) for p in planes]
print(json.dumps(out))
