"""Curves bodies written and read by python3-psd-tools, tables by numpy.

  psd_curves.py write DIR   writes lookup.bin (a 'curv' body of the lookup
      kind, mask 0x16: slots 1, 2 and 4) and points.bin (the curves kind,
      mask 5) into DIR and prints, as JSON, the values they were built from:
      for the lookup body the table of each present slot, and the pixels of
      a 2 x 2 RGB image passed through the tables of slots 1 to 3 (slot k
      on channel k - 1), as numpy computes them.
  psd_curves.py read FILE   parses FILE as a 'curv' body with psd-tools and
      prints its kind, version, mask and data as JSON.
"""
import io
import json
import logging
import os
import sys

import numpy as np
from psd_tools.psd import adjustments as a

# A body without the trailing extra marker is ours by design: no warning.
logging.getLogger('psd_tools').setLevel(logging.ERROR)


def body(writer):
    fp = io.BytesIO()
    writer.write(fp)
    return fp.getvalue()


def tables():
    i = np.arange(256, dtype=np.float64)
    return {
        1: (255 - i).astype(np.uint8),
        2: np.floor(np.sqrt(i / 255.0) * 255.0 + 0.5).astype(np.uint8),
        4: np.clip(i * 2, 0, 255).astype(np.uint8),
    }


if sys.argv[1] == 'write':
    out = sys.argv[2]
    t = tables()
    mask = (1 << 1) | (1 << 2) | (1 << 4)
    lookup = a.Curves(is_map=True, version=1, count_map=mask, data=[list(map(int, t[k])) for k in (1, 2, 4)])
    with open(os.path.join(out, 'lookup.bin'), 'wb') as f:
        f.write(body(lookup))
    curves = [[(0, 0), (180, 100), (255, 255)], [(10, 0), (255, 255)]]
    points = a.Curves(is_map=False, version=1, count_map=5, data=curves)
    with open(os.path.join(out, 'points.bin'), 'wb') as f:
        f.write(body(points))
    # A 2 x 2 RGB image through the tables: slot 1 on red, slot 2 on green,
    # slot 3 (absent, identity) on blue.
    image = np.array([[[10, 20, 30], [200, 100, 0]], [[255, 64, 128], [0, 255, 77]]], dtype=np.uint8)
    identity = np.arange(256, dtype=np.uint8)
    applied = np.stack([t[1][image[..., 0]], t[2][image[..., 1]], identity[image[..., 2]]], axis=-1)
    print(json.dumps({'mask': mask, 'tables': {str(k): list(map(int, v)) for k, v in t.items()},
                      'image': image.reshape(-1).tolist(), 'applied': applied.reshape(-1).tolist(),
                      'curves': curves}))
else:
    with open(sys.argv[2], 'rb') as f:
        c = a.Curves.read(f)
    print(json.dumps({'is_map': bool(c.is_map), 'version': c.version, 'mask': c.count_map,
                      'data': [[list(map(int, p)) for p in d] if not c.is_map else list(map(int, d)) for d in c.data]}))
