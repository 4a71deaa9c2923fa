#!/usr/bin/env python3
"""Channel data compressed by psd-tools, with psd-tools' own decoding.

Prints one line per case:  depth compression width height packed expected
(packed: the channel data after the compression code, as psd-tools writes
it; expected: what psd-tools decodes from it; both in hex).  16-bit samples
are big-endian.
"""
import sys

import numpy as np
from psd_tools import compression as c

rng = np.random.default_rng(1234)
cases = []
for depth in (8, 16):
    for comp in (c.Compression.RAW, c.Compression.RLE, c.Compression.ZIP, c.Compression.ZIP_WITH_PREDICTION):
        for (w, h) in ((7, 5), (130, 3)):
            if depth == 8:
                base = rng.integers(0, 256, size=(h, w), dtype=np.uint8)
                # runs for PackBits to find
                base[:, : w // 2] = base[:, :1]
                data = base.tobytes()
            else:
                base = rng.integers(0, 65536, size=(h, w), dtype=np.uint16)
                base[:, : w // 2] = base[:, :1]
                data = base.astype('>u2').tobytes()
            packed = c.compress(data, comp, w, h, depth)
            expected = c.decompress(packed, comp, w, h, depth)
            cases.append((depth, int(comp), w, h, packed.hex(), expected.hex()))
for case in cases:
    print(*case)
sys.exit(0)
