"""Outside judge of the effect convolution: the two integer passes of the
tent filter written plainly with numpy.

usage: tent_ref.py IN OUT ROWBYTES ROWS WIDTH HEIGHT RADIUS SPREAD FLAGS

IN holds ROWS rows of ROWBYTES bytes: the matte around a destination of
WIDTH x HEIGHT, its sample (x + r, y + r) under destination pixel (x, y).
The whole buffer is inverted first when FLAGS has bit 0 with bit 2 or 3.
Horizontal pass: h = min(65280, floor(256 x sum((r - |i|) m) / r^2));
vertical pass: v = sum((r - |j|) h); result min(255, (k x (v >> 8) + 2^19)
>> 20) with gain = trunc(spread x 65536 / 100) + 65536 and
k = trunc(16 x gain / r^2 + 0.5), written over the buffer's first HEIGHT
rows and WIDTH columns.
"""
import sys

import numpy as np


def main():
    src, dst = sys.argv[1], sys.argv[2]
    row_bytes, rows, width, height, r, spread, flags = (int(v) for v in sys.argv[3:10])
    buf = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(rows, row_bytes).copy()
    if flags & 1 and flags & 12:
        buf = 255 - buf
    m = buf.astype(np.int64)
    src_rows = height + 2 * r - 1
    h = np.zeros((src_rows, width), dtype=np.int64)
    for i in range(-(r - 1), r):
        h += (r - abs(i)) * m[:src_rows, r + i:r + i + width]
    h = np.minimum(65280, (256 * h) // (r * r))
    v = np.zeros((height, width), dtype=np.int64)
    for j in range(-(r - 1), r):
        v += (r - abs(j)) * h[r + j:r + j + height, :]
    num = spread * 65536
    gain = (abs(num) // 100) * (1 if num >= 0 else -1) + 65536
    gain = max(0, gain)
    k = int(16.0 * gain / (r * r) + 0.5)
    out = np.clip((k * (v >> 8) + 524288) >> 20, 0, 255)
    buf[:height, :width] = out.astype(np.uint8)
    open(dst, "wb").write(buf.tobytes())


if __name__ == "__main__":
    main()
