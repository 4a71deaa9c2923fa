"""Reference for the engine's output resampling, written with numpy from
the filter's definition: Mitchell cubic (B = C = 1/3), output k of an axis
centred on source position (t0 + k + 1/2) / s - 1/2 (pixel centres at
half-integers on both sides), the filter stretched by 1 / s and
scaled by s when reducing, positive weights only (a weight that would take
the running sum past 1 cut to the remainder), the middle contribution
absorbing what is left.  Horizontal pass first (rounded to 8 bits, 255 from
254.5 on), then the vertical pass with the same rounding.

usage: resample_reference.py in.raw out.raw width height outWidth outHeight
       xScale yScale left top [planes]

in.raw holds `planes` planes (1 unless given) of height rows of width
samples one after the other; out.raw the resampled planes likewise.
"""
import math
import sys

import numpy as np


def mitchell(x):
    t = abs(x)
    if t < 1:
        return (7 * t**3 - 12 * t**2 + 16.0 / 3) / 6
    if t < 2:
        return (-7.0 / 3 * t**3 + 12 * t**2 - 20 * t + 32.0 / 3) / 6
    return 0.0


def table(count, t0, s, first, end):
    """The taps (index from `first`, weight) of each of `count` outputs."""
    support = 2.0 / s if s < 1 else 2.0
    m = []
    for k in range(count):
        c = (t0 + k + 0.5) / s - 0.5
        taps = []
        total = 0.0
        for i in range(math.ceil(c - support), math.floor(c + support) + 1):
            w = mitchell((c - i) * s) * s if s < 1 else mitchell(c - i)
            if w + total > 1:
                w = 1 - total
            if w <= 0:
                continue
            taps.append([min(max(i, first), end - 1) - first, w])
            total += w
        taps[len(taps) // 2][1] += 1 - total
        m.append(taps)
    return m


def apply(taps_per_output, samples):
    """Weighted sums along the last axis of `samples`, added tap by tap in
    the table's order (the order decides a rounding at exactly .5)."""
    out = []
    for taps in taps_per_output:
        acc = np.zeros(samples.shape[:-1])
        for idx, w in taps:
            acc = acc + samples[..., idx] * w
        out.append(acc)
    return np.stack(out, axis=-1)


def round8(v):
    return np.where(v >= 254.5, 255, np.floor(v + 0.5)).clip(0, 255)


def main():
    src_path, out_path = sys.argv[1], sys.argv[2]
    w, h, ow, oh = (int(a) for a in sys.argv[3:7])
    sx, sy = float(sys.argv[7]), float(sys.argv[8])
    left, top = int(sys.argv[9]), int(sys.argv[10])
    planes = int(sys.argv[11]) if len(sys.argv) > 11 else 1
    src = np.fromfile(src_path, dtype=np.uint8).reshape(planes, h, w).astype(np.float64)
    # The source area as the engine takes it: each filter's reach around the
    # tile, clipped to the image and at least one pixel of it each way (a
    # tile wholly beyond a side of the image reaches the image's nearest
    # column or row).  A tap beyond the area takes the area's nearest edge.
    mx = 2.0 / sx if sx < 1 else 2.0
    my = 2.0 / sy if sy < 1 else 2.0
    a_left = min(max(math.floor(left / sx - mx), 0), w - 1)
    a_right = max(min(math.ceil((left + ow) / sx + mx), w), a_left + 1)
    a_top = min(max(math.floor(top / sy - my), 0), h - 1)
    a_bottom = max(min(math.floor((top + oh) / sy + my), h), a_top + 1)
    area = src[:, a_top:a_bottom, a_left:a_right]
    wx = table(ow, left, sx, a_left, a_right)
    rows = round8(apply(wx, area))
    if sy == 1.0:
        # Tile row k is image row top + k, or the area's nearest row.
        picked = np.clip(np.arange(top, top + oh), a_top, a_bottom - 1) - a_top
        out = rows[:, picked, :]
    else:
        wy = table(oh, top, sy, a_top, a_bottom)
        out = np.swapaxes(round8(apply(wy, np.swapaxes(rows, 1, 2))), 1, 2)
    out.astype(np.uint8).tofile(out_path)


main()
