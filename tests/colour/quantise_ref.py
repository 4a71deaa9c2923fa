#!/usr/bin/env python3
"""Judge of the palette tools, written from their description with numpy.

  quantise_ref.py icm IN OUT   IN: 768 bytes (256 reds, greens, blues);
                               OUT: 512 bytes, the nearest entry to each
                               cell centre (16 + 32 k on each axis), the first
                               of equals.
  quantise_ref.py mc MAX IN OUT
                               IN: 32768 little-endian 16-bit counts;
                               OUT: 4-byte count n, n x 3 palette bytes, then
                               the 32768 counts as the quantiser leaves them.
"""
import struct
import sys

import numpy as np


def inverse_map(pal):
    r, g, b = (pal[0:256].astype(np.int64), pal[256:512].astype(np.int64), pal[512:768].astype(np.int64))
    centres = 16 + 32 * np.arange(8)
    cr, cg, cb = np.meshgrid(centres, centres, centres, indexing="ij")
    d = ((cr.reshape(-1, 1) - r) ** 2 + (cg.reshape(-1, 1) - g) ** 2 + (cb.reshape(-1, 1) - b) ** 2)
    return np.argmin(d, axis=1).astype(np.uint8)  # argmin keeps the first of equals


def comp(code, axis):
    return ((code >> (5 * axis)) & 31) << 3


def median_cut(hist, maximum):
    hist = hist.astype(np.int64)
    codes = [int(c) for c in np.nonzero(hist)[0]]
    if not codes:
        return [], hist
    most = max(1, min(maximum, len(codes)))
    # A box: [lower, upper, count, level]
    boxes = [[0, len(codes) - 1, int(hist[codes].sum()), 0]]

    def bounds(box):
        part = np.array(codes[box[0]:box[1] + 1])
        return [(comp(part, a).min(), comp(part, a).max()) for a in range(3)]

    while len(boxes) < most:
        candidates = [b for b in boxes if b[0] != b[1]]
        if not candidates:
            break
        low = min(b[3] for b in candidates)
        box = next(b for b in candidates if b[3] == low)
        (r0, r1), (g0, g1), (b0, b1) = bounds(box)
        dr, dg, db = r1 - r0, g1 - g0, b1 - b0
        axis = 2 if (db >= dr and db >= dg) else 1 if (dg >= dr and dg >= db) else 0
        part = sorted(codes[box[0]:box[1] + 1], key=lambda c: (comp(c, axis), c))
        codes[box[0]:box[1] + 1] = part
        half = box[2] >> 1
        total, i = 0, box[0]
        while True:
            total += int(hist[codes[i]])
            i += 1
            if not (total < half and i < box[1]):
                break
        boxes.append([i, box[1], box[2] - total, box[3] + 1])
        box[1], box[2], box[3] = i - 1, total, box[3] + 1
    palette = []
    for lower, upper, count, _ in boxes:
        part = np.array(codes[lower:upper + 1])
        w = hist[part]
        scale = np.float32(1.0) / np.float32(count)
        palette.append([int(np.float32(int((comp(part, a) * w).sum())) * scale) for a in range(3)])
    pal = np.array(palette, dtype=np.int64)
    out = hist.copy()
    for lower, upper, _, _ in boxes:
        for c in codes[lower:upper + 1]:
            d = sum((comp(c, a) - pal[:, a]) ** 2 for a in range(3))
            out[c] = int(np.argmin(d))
    return palette, out


def main():
    if sys.argv[1] == "icm":
        pal = np.frombuffer(open(sys.argv[2], "rb").read(), dtype=np.uint8)
        open(sys.argv[3], "wb").write(inverse_map(pal).tobytes())
    else:
        maximum = int(sys.argv[2])
        hist = np.frombuffer(open(sys.argv[3], "rb").read(), dtype="<u2")
        palette, out = median_cut(hist, maximum)
        with open(sys.argv[4], "wb") as f:
            f.write(struct.pack("<i", len(palette)))
            f.write(bytes(v for p in palette for v in p))
            f.write(out.astype("<u2").tobytes())


main()
