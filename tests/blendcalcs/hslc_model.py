#!/usr/bin/python3
"""Models of the component blend modes (hue, saturation, colour, luminosity)
for the blend kernel tests.

Reads records of seven bytes from stdin: backdrop R, G, B, blend colour R,
G, B and the coverage k.  Writes, for each mode in the order hue,
saturation, colour, luminosity, the records' three result bytes of

  1. the integer colour model: Lum = (4915 R + 9667 G + 1802 B + 8192) >> 14,
     set saturation truncating the middle channel, the sum with the target
     luminosity, the clip around it with quotients truncated toward zero,
     and the step b + (k (r - b)) / 255 truncated toward zero (saturation
     subtracts 1 before dividing where r < b);
  2. the W3C Compositing and Blending formulas in double precision at full
     coverage, rounded to the nearest byte;

that is 2 x 4 x 3 bytes per record, all of block 1 first.
"""
import sys

import numpy as np


def trunc_div(a, b):
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def lum_int(c):
    return (4915 * c[:, 0] + 9667 * c[:, 1] + 1802 * c[:, 2] + 8192) >> 14


def set_sat_int(c, s):
    mx, mn = c.max(1), c.min(1)
    span = np.where(mx > mn, mx - mn, 1)
    out = np.zeros_like(c)
    for i in range(3):
        ci = c[:, i]
        middle = (ci - mn) * s // span
        out[:, i] = np.where(mx == mn, 0, np.where(ci == mx, s, np.where(ci == mn, 0, middle)))
    return out


def integer_model(mode, b, s, k):
    sat_b, sat_s = b.max(1) - b.min(1), s.max(1) - s.min(1)
    if mode == 0:
        base, L = set_sat_int(s, sat_b), lum_int(b)
    elif mode == 1:
        base, L = set_sat_int(b, sat_s), lum_int(b)
    elif mode == 2:
        base, L = s.copy(), lum_int(b)
    else:
        base, L = b.copy(), lum_int(s)
    r = base + (L - lum_int(base))[:, None]
    Lc = np.repeat(L[:, None], 3, 1)
    n = r.min(1)
    low = np.repeat((n < 0)[:, None], 3, 1)
    r = np.where(low, Lc + trunc_div(Lc * (r - Lc), np.maximum(L - n, 1)[:, None]), r)
    x = r.max(1)
    high = np.repeat((x > 255)[:, None], 3, 1)
    r = np.where(high, Lc + trunc_div((r - Lc) * (255 - Lc), np.maximum(x - L, 1)[:, None]), r)
    p = k[:, None] * (r - b)
    if mode == 1:
        p = np.where(r < b, p - 1, p)
    return b + trunc_div(p, 255)


def lum_f(c):
    return 0.3 * c[:, 0] + 0.59 * c[:, 1] + 0.11 * c[:, 2]


def clip_f(c):
    L = lum_f(c)[:, None]
    n, x = c.min(1)[:, None], c.max(1)[:, None]
    with np.errstate(divide="ignore", invalid="ignore"):
        c = np.where(n < 0, L + (c - L) * L / (L - n), c)
        x = c.max(1)[:, None]
        c = np.where(x > 1, L + (c - L) * (1 - L) / (x - L), c)
    return c


def set_lum_f(c, l):
    return clip_f(c + (l - lum_f(c))[:, None])


def set_sat_f(c, s):
    mx, mn = c.max(1)[:, None], c.min(1)[:, None]
    with np.errstate(divide="ignore", invalid="ignore"):
        v = (c - mn) * s[:, None] / (mx - mn)
    return np.where(mx > mn, v, 0.0)


def w3c_model(mode, b, s):
    cb, cs = b / 255.0, s / 255.0
    sat_b, sat_s = cb.max(1) - cb.min(1), cs.max(1) - cs.min(1)
    if mode == 0:
        r = set_lum_f(set_sat_f(cs, sat_b), lum_f(cb))
    elif mode == 1:
        r = set_lum_f(set_sat_f(cb, sat_s), lum_f(cb))
    elif mode == 2:
        r = set_lum_f(cs, lum_f(cb))
    else:
        r = set_lum_f(cb, lum_f(cs))
    return np.clip(np.floor(r * 255.0 + 0.5), 0, 255)


def main():
    raw = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).astype(np.int64).reshape(-1, 7)
    b, s, k = raw[:, 0:3], raw[:, 3:6], raw[:, 6]
    out = [integer_model(m, b, s, k) for m in range(4)] + [w3c_model(m, b, s) for m in range(4)]
    sys.stdout.buffer.write(np.concatenate([o.astype(np.uint8).ravel() for o in out]).tobytes())


if __name__ == "__main__":
    main()
