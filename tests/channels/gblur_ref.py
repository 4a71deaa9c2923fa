"""Outside judge of the Gaussian blur's passes: a clamp-to-edge convolution
with a given integer kernel, written with numpy.

usage: gblur_ref.py IN OUT WIDTH HEIGHT ROWBYTES SHIFT W0 W1 ... W(n-1)

IN holds HEIGHT rows of ROWBYTES bytes; the first WIDTH bytes of each row are
blurred along the rows and then along the columns, each pass computing
(2^(SHIFT-1) + sum of weight[|j|] * sample[clamp(x + j)]) >> SHIFT, rounded
to bytes between the passes.  The bytes after WIDTH are copied unchanged.
"""
import sys

import numpy as np


def one_pass(lines, weights, shift):
    """Blurs every row of `lines` (a 2-D uint64 array) along axis 1."""
    n = len(weights)
    count = lines.shape[1]
    padded = np.pad(lines, ((0, 0), (n - 1, n - 1)), mode="edge")
    total = np.full(lines.shape, 1 << (shift - 1), dtype=np.uint64)
    for j in range(-(n - 1), n):
        start = n - 1 + j
        total += np.uint64(weights[abs(j)]) * padded[:, start:start + count]
    return total >> np.uint64(shift)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    width, height, row_bytes, shift = (int(v) for v in sys.argv[3:7])
    weights = [int(v) for v in sys.argv[7:]]
    data = np.frombuffer(open(src, "rb").read(), dtype=np.uint8).reshape(height, row_bytes).copy()
    image = data[:, :width].astype(np.uint64)
    image = one_pass(image, weights, shift)
    image = one_pass(image.T.copy(), weights, shift).T
    data[:, :width] = image.astype(np.uint8)
    open(dst, "wb").write(data.tobytes())


if __name__ == "__main__":
    main()
