"""Serpentine Floyd-Steinberg dithering of 8-bit grey into 1-bit rows, in
16.16 fixed point, written with numpy from the algorithm's definition:
value v enters as v << 16 plus its accumulated error; the bit is set from
128 << 16 on and then the error is the value less 255 << 16; 7/16 ahead,
3/16 behind on the next row, 5/16 below, 1/16 ahead on the next row, each
an arithmetic shift right by 4; even rows left to right, odd rows right to
left; bits packed most significant first.

usage: fs_reference.py in.raw out.raw width height rowbytes
"""
import sys

import numpy as np


def main():
    src_path, out_path = sys.argv[1], sys.argv[2]
    w, h, rb = (int(a) for a in sys.argv[3:6])
    img = np.fromfile(src_path, dtype=np.uint8).reshape(h, w).astype(np.int64)
    bits = np.zeros((h, w), dtype=np.uint8)
    cur = np.zeros(w, dtype=np.int64)
    for y in range(h):
        nxt = np.zeros(w, dtype=np.int64)
        d = 1 if y % 2 == 0 else -1
        xs = range(w) if d == 1 else range(w - 1, -1, -1)
        for x in xs:
            a = (int(img[y, x]) << 16) + int(cur[x])
            on = a >= (128 << 16)
            e = a - (255 << 16) if on else a
            bits[y, x] = 1 if on else 0
            if 0 <= x + d < w:
                cur[x + d] += (7 * e) >> 4
                nxt[x + d] += e >> 4
            if 0 <= x - d < w:
                nxt[x - d] += (3 * e) >> 4
            nxt[x] += (5 * e) >> 4
        cur = nxt
    packed = np.zeros((h, rb), dtype=np.uint8)
    p = np.packbits(bits, axis=1)
    packed[:, : p.shape[1]] = p
    packed.tofile(out_path)


main()
