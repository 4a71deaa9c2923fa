#!/usr/bin/env python3
"""Reference for the inverse-mapped rendering of a rotated image.

Arguments: source.raw out.raw W H planes a b c d e f top left bottom right
The inverse matrix maps (x, y) to (u, v) = (a x + c y + e, b x + d y + f).
Row r of the tile is the scan line y = bottom - r; column i is x = left + i.
A pixel whose (u, v) lies in the unit square takes the source pixel at
column min(int(u W + 0.5), W - 1) and row int(H - 1 - v H + 0.5) (clamped).
Output: per plane, one byte per pixel; 0 where (u, v) is outside; and a
classification plane: 1 safely inside, 2 safely outside, 0 near an edge.
"""
import sys
import numpy as np

src_path, out_path = sys.argv[1], sys.argv[2]
W, H, planes = (int(v) for v in sys.argv[3:6])
a, b, c, d, e, f = (float(v) for v in sys.argv[6:12])
top, left, bottom, right = (int(v) for v in sys.argv[12:16])
src = np.fromfile(src_path, dtype=np.uint8).reshape(planes, H, W)
th, tw = bottom - top, right - left
ys = (bottom - np.arange(th)).astype(np.float64)[:, None]
xs = (left + np.arange(tw)).astype(np.float64)[None, :]
u = a * xs + c * ys + e
v = b * xs + d * ys + f
inside = (u >= 0) & (u <= 1) & (v >= 0) & (v <= 1)
mu, mv = 2.0 / W, 2.0 / H
safe_in = (u >= mu) & (u <= 1 - mu) & (v >= mv) & (v <= 1 - mv)
safe_out = (u < -mu) | (u > 1 + mu) | (v < -mv) | (v > 1 + mv)
col = np.minimum((u * W + 0.5).astype(np.int64), W - 1)
row = np.clip((H - 1 - v * H + 0.5).astype(np.int64), 0, H - 1)
col = np.where(inside, col, 0)
row = np.where(inside, row, 0)
out = np.zeros((planes + 1, th, tw), dtype=np.uint8)
for p in range(planes):
    out[p] = np.where(inside, src[p][row, col], 0)
out[planes] = np.where(safe_in, 1, np.where(safe_out, 2, 0))
out.tofile(out_path)
