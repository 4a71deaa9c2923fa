#!/usr/bin/python3
"""Float models of the separable blend modes, for the blend kernel tests.

Usage: blend_model.py MODE M1 [M2 ...]
Writes, for each mask m given and each (D, S) pair in row-major order
(D = row, S = column, 0..255 each), the expected stored value over an
opaque destination as float64 values on stdout.

The W3C Compositing and Blending formulas give B(D, S) at full coverage.
Coverage: most modes step the result, D + (B - D) * m / 255; difference and
colour burn fade the source by the mask first; the linear modes scale what
they add and clamp afterwards.
"""
import sys

import numpy as np


def w3c(mode, cb, cs):
    if mode == "multiply":
        return cb * cs
    if mode == "screen":
        return cb + cs - cb * cs
    if mode == "darken":
        return np.minimum(cb, cs)
    if mode == "lighten":
        return np.maximum(cb, cs)
    if mode == "difference":
        return np.abs(cb - cs)
    if mode == "exclusion":
        return cb + cs - 2 * cb * cs
    if mode == "hardlight":
        return np.where(cs <= 0.5, cb * 2 * cs, cb + (2 * cs - 1) - cb * (2 * cs - 1))
    if mode == "overlay":
        return w3c("hardlight", cs, cb)
    if mode == "colordodge":
        with np.errstate(divide="ignore", invalid="ignore"):
            q = np.minimum(1.0, cb / (1.0 - cs))
        return np.where(cb == 0, 0.0, np.where(cs >= 1.0, 1.0, q))
    if mode == "colorburn":
        with np.errstate(divide="ignore", invalid="ignore"):
            q = 1.0 - np.minimum(1.0, (1.0 - cb) / cs)
        return np.where(cb >= 1.0, 1.0, np.where(cs <= 0.0, 0.0, q))
    if mode == "softlight":
        d = np.where(cb <= 0.25, ((16 * cb - 12) * cb + 4) * cb, np.sqrt(cb))
        return np.where(cs <= 0.5, cb - (1 - 2 * cs) * cb * (1 - cb), cb + (2 * cs - 1) * (d - cb))
    if mode == "vividlight":
        burn = w3c("colorburn", cb, 2 * cs)
        dodge = w3c("colordodge", cb, 2 * (cs - 0.5))
        return np.where(cs <= 0.5, burn, dodge)
    raise SystemExit("unknown mode " + mode)


def model(mode, D, S, m):
    cb, cs, k = D / 255.0, S / 255.0, m / 255.0
    if mode == "difference":
        return np.abs(D - S * k)
    if mode == "colorburn":
        return 255.0 * w3c("colorburn", cb, 1.0 - k * (1.0 - cs))
    if mode == "linearburn":
        return np.clip(D - k * (255.0 - S), 0, 255)
    if mode == "lineardodge":
        return np.clip(D + k * S, 0, 255)
    if mode == "linearlight":
        return np.clip(D + k * (2 * S - 255.0) - 1.0, 0, 255)
    b = 255.0 * w3c(mode, cb, cs)
    return D + (b - D) * k


def main():
    mode = sys.argv[1]
    D, S = np.meshgrid(np.arange(256, dtype=np.float64), np.arange(256, dtype=np.float64), indexing="ij")
    out = [model(mode, D, S, float(m)).astype(np.float64) for m in sys.argv[2:]]
    sys.stdout.buffer.write(np.concatenate([o.ravel() for o in out]).tobytes())


if __name__ == "__main__":
    main()
