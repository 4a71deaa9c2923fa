"""Outside judge of the bevel relief: the tent height map and its shading
written plainly with numpy and the math module.

usage: bevel_ref.py IN OUT ROWBYTES WIDTH HEIGHT RADIUS ANGLE DEPTH

IN holds the matte around a destination of WIDTH x HEIGHT (sample
(x + r, y + r) under destination pixel (x, y)), rows ROWBYTES apart.
Heights: a = min(65280, floor(256 x sum((r - |i|) m) / r^2)) along rows,
e = min(65280, floor(sum((r - |j|) a) / r^2)) along columns.  Shading of
the (HEIGHT - 2) x (WIDTH - 2) block sums gx (left minus right column) and
gy (bottom minus top row) with the light of ANGLE and DEPTH.  OUT gets the
highlight mask and then the shadow mask, each (HEIGHT - 2) x (WIDTH - 2).
"""
import math
import sys

import numpy as np


def tolong(x):
    return int(x + 0.5) if x >= 0 else int(x - 0.5)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    row_bytes, width, height, r = (int(v) for v in sys.argv[3:7])
    angle = float(sys.argv[7])
    depth = int(sys.argv[8])
    data = np.frombuffer(open(src, "rb").read(), dtype=np.uint8)
    rows = len(data) // row_bytes
    m = data.reshape(rows, row_bytes).astype(np.int64)
    src_rows = height + 2 * r - 1
    a = np.zeros((src_rows, width), dtype=np.int64)
    for i in range(-(r - 1), r):
        a += (r - abs(i)) * m[:src_rows, r + i:r + i + width]
    a = np.minimum(65280, (256 * a) // (r * r))
    e = np.zeros((height, width), dtype=np.int64)
    for j in range(-(r - 1), r):
        e += (r - abs(j)) * a[r + j:r + j + height, :]
    e = np.minimum(65280, e // (r * r))

    radians = angle * math.pi / 180.0
    g = 1530.0 / depth
    lx = float(tolong(math.cos(radians) * 221.6159008))
    ly = float(tolong(math.sin(radians) * 221.6159008))
    lz = float(tolong(g * 127.95))
    n2 = float(tolong(g * g))
    h, w = height - 2, width - 2
    hi = np.zeros((h, w), dtype=np.uint8)
    sh = np.zeros((h, w), dtype=np.uint8)
    for i in range(h):
        for j in range(w):
            gx = int(e[i:i + 3, j].sum() - e[i:i + 3, j + 2].sum())
            gy = int(e[i + 2, j:j + 3].sum() - e[i, j:j + 3].sum())
            if gx == 0 and gy == 0:
                continue
            tx, ty = gx / 256.0, gy / 256.0
            d = tx * lx + ty * ly + lz
            if not d > 0:
                sh[i, j] = 255
                continue
            s = math.trunc(d / math.sqrt(ty * ty + n2 + tx * tx))
            hi[i, j] = min(255, max(0, 2 * s - 254))
            sh[i, j] = min(255, max(0, 256 - 2 * s))
    open(dst, "wb").write(hi.tobytes() + sh.tobytes())


if __name__ == "__main__":
    main()
