#!/usr/bin/env python3
"""A picture resampled with the Mitchell-Netravali cubic, worked out with
numpy, for the tests of the host's drawing of pictures.

The cubic has B = C = 1/3:
    k(x) = ((12 - 9B - 6C)|x|^3 + (-18 + 12B + 6C)x^2 + (6 - 2B)) / 6          |x| < 1
           ((-B - 6C)|x|^3 + (6B + 30C)x^2 + (-12B - 48C)|x| + (8B + 24C)) / 6  1 <= |x| < 2
and 0 beyond.  Along an axis shown at s output pixels a picture pixel, the
output pixel whose centre lies at picture position p (picture pixel i
covering [i, i + 1)) takes the picture pixels i from ceil(c - r) to
floor(c + r), c = p - 0.5, r = 2 when enlarging and 2 / s when reducing,
with weights k(c - i) when enlarging and s k((c - i) s) when reducing,
visited in the order the output's axis meets them.  As the image engine
weighs them: only positive weights count, a weight that would bring the sum
past 1 is cut to what is left, and the middle one of those kept takes up
what the sum lacks of 1.  Pixels beyond the picture's edges are its edge
pixels.  An axis drawn at its own size, its pixels on the output's, takes
its pixels as they are.

The picture is read with PIL and premultiplied as an 8-bit ARGB surface
holds it (round(c a / 255)).  Writes the output's premultiplied R, G, B, A
bytes, row after row.

  mitchell_reference.py aligned PICTURE OUT W H X0 LX Y0 LY [turned]
      A picture neither turned nor skewed: along the output's x axis the
      picture's pixel i lies at [X0 + LX i, X0 + LX (i + 1)) (LX < 0 for a
      flipped axis), along y at Y0 + LY j.  With `turned` the picture's
      columns run along the output's y axis and its rows along x (a turn by
      a right angle).  Across first, each pass rounded to bytes.
  mitchell_reference.py general PICTURE OUT W H A B C D TX TY
      Any placement: output position (X, Y) lies at picture position
      (A X + C Y + TX, B X + D Y + TY); at each pixel the product of the
      weights along the picture's two axes, each at its own scale (the
      length of a picture pixel along it in output pixels), rounded once.
  mitchell_reference.py nearest|bilinear PICTURE OUT W H A B C D TX TY
      The same placement, each output pixel the picture pixel its centre
      lies in, or the picture bilinearly between the four pixels whose
      centres lie round its centre (rounded to the nearest, halves up).
"""

import math
import sys

import numpy as np
from PIL import Image

B = C = 1.0 / 3.0


def cubic(x):
    t = abs(x)
    if t < 1:
        return ((12 - 9 * B - 6 * C) * t ** 3 + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6
    if t < 2:
        return ((-B - 6 * C) * t ** 3 + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6
    return 0.0


def weights(position, scale, size, reverse):
    """(indices, weights) of the output pixel at picture `position`."""
    c = position - 0.5
    if abs(scale - 1) < 1e-9 and abs(c - round(c)) < 1e-6:
        return [min(max(int(round(c)), 0), size - 1)], [1.0]
    reach = 2.0 / scale if scale < 1 else 2.0
    span = list(range(math.ceil(c - reach), math.floor(c + reach) + 1))
    if reverse:
        span.reverse()
    idx, w, total = [], [], 0.0
    for i in span:
        v = cubic((c - i) * scale) * scale if scale < 1 else cubic(c - i)
        v = min(v, 1.0 - total)
        if v <= 0:
            continue
        idx.append(min(max(i, 0), size - 1))
        w.append(v)
        total += v
    if not idx:
        return [min(max(int(math.floor(c + 0.5)), 0), size - 1)], [1.0]
    w[len(w) // 2] += 1.0 - total
    return idx, w


def to_byte(a):
    return np.where(a >= 254.5, 255, np.where(a <= 0, 0, np.floor(a + 0.5))).astype(np.uint8)


def premultiplied(path):
    rgba = np.asarray(Image.open(path).convert('RGBA')).astype(np.int64)
    a = rgba[:, :, 3:4]
    out = rgba.copy()
    out[:, :, :3] = (rgba[:, :, :3] * a + 127) // 255
    return out.astype(np.float64)


def aligned(pic, w, h, x0, lx, y0, ly, turned):
    if turned:
        pic = pic.transpose(1, 0, 2)
    rows, cols = pic.shape[:2]
    across = np.zeros((rows, w, 4))
    for x in range(w):
        idx, wt = weights((x + 0.5 - x0) / lx, abs(lx), cols, lx < 0)
        across[:, x, :] = np.tensordot(np.array(wt), pic[:, idx, :].transpose(1, 0, 2), axes=1)
    across = to_byte(across).astype(np.float64)
    out = np.zeros((h, w, 4))
    for y in range(h):
        idx, wt = weights((y + 0.5 - y0) / ly, abs(ly), rows, ly < 0)
        out[y] = np.tensordot(np.array(wt), across[idx], axes=1)
    return to_byte(out)


def general(pic, w, h, a, b, c, d, tx, ty):
    rows, cols = pic.shape[:2]
    det = a * d - b * c
    # The output's displacement for one picture pixel along u and along v.
    su = math.hypot(d / det, -b / det)
    sv = math.hypot(-c / det, a / det)
    out = np.zeros((h, w, 4))
    for y in range(h):
        for x in range(w):
            u = a * (x + 0.5) + c * (y + 0.5) + tx
            v = b * (x + 0.5) + d * (y + 0.5) + ty
            iu, wu = weights(u, su, cols, False)
            iv, wv = weights(v, sv, rows, False)
            block = pic[np.ix_(iv, iu)]
            out[y, x] = np.einsum('j,i,jic->c', np.array(wv), np.array(wu), block)
    return to_byte(out)


def pointwise(pic, w, h, a, b, c, d, tx, ty, bilinear):
    rows, cols = pic.shape[:2]
    ys, xs = np.mgrid[0:h, 0:w] + 0.5
    u = a * xs + c * ys + tx
    v = b * xs + d * ys + ty

    def at(i, j):
        return pic[np.clip(j, 0, rows - 1), np.clip(i, 0, cols - 1)]

    if not bilinear:
        return at(np.floor(u).astype(int), np.floor(v).astype(int)).astype(np.uint8)
    u, v = u - 0.5, v - 0.5
    i, j = np.floor(u).astype(int), np.floor(v).astype(int)
    fx, fy = (u - i)[:, :, None], (v - j)[:, :, None]
    out = (1 - fy) * ((1 - fx) * at(i, j) + fx * at(i + 1, j)) + fy * ((1 - fx) * at(i, j + 1) + fx * at(i + 1, j + 1))
    return np.floor(out + 0.5).astype(np.uint8)


def main(argv):
    kind, picture, target = argv[1], argv[2], argv[3]
    w, h = int(argv[4]), int(argv[5])
    numbers = [float(v) for v in argv[6:] if v != 'turned']
    pic = premultiplied(picture)
    if kind == 'aligned':
        out = aligned(pic, w, h, *numbers, turned='turned' in argv[6:])
    elif kind == 'general':
        out = general(pic, w, h, *numbers)
    elif kind in ('nearest', 'bilinear'):
        out = pointwise(pic, w, h, *numbers, bilinear=kind == 'bilinear')
    else:
        raise SystemExit('unknown kind ' + kind)
    with open(target, 'wb') as f:
        f.write(out.astype(np.uint8).tobytes())


if __name__ == '__main__':
    main(sys.argv)
