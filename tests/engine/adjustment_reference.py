"""Reference lookup tables of the adjustment layers, computed with numpy
straight from the formulas of the adjustment layers' definition (not from
the C++ code).  Each argument names one case; each output line is
"<case> <256 values>" (or fewer values for the mixer weights)."""
import sys

import numpy as np


def tdiv(a, b):
    """Integer division truncating toward zero, as in C."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v, lo=0, hi=255):
    return max(lo, min(hi, v))


def posterize(n):
    a = tdiv(16711680, n)
    s = tdiv(16711680, n - 1)
    t = np.zeros(256, dtype=np.int64)
    acc, d = a, 0
    for i in range(1, 255):
        if acc < i * 65536 + 32768:
            acc += a
            d += s
        t[i] = (d + 32768) >> 16
    t[255] = 255
    return t


def brightness_contrast(b, k):
    a = tdiv(k * 128, 100)
    T = np.zeros(256, dtype=np.int64)
    if k > 0:
        L = 255 - a
        d = tdiv(16711680, L - a)
        u = 0
        for i in range(256):
            if i < a:
                T[i] = 0
            elif i > L:
                T[i] = 255
            else:
                T[i] = u >> 16
                u += d
    elif k == 0:
        T = np.arange(256)
    else:
        step = int(np.trunc((255 + 2 * a) * 65536.0 / 255.0))
        T = np.array([(-a * 65536 + i * step) >> 16 for i in range(256)])
    P = None
    if k > 0:
        i = np.arange(256, dtype=np.float64)
        P = np.where(i < k, np.trunc(255.0 * np.power(i / k, 1.4) + 0.5), 255).astype(np.int64)
    Q = np.clip(np.arange(256) + b, 0, 255)
    return P, np.clip(T, 0, 255), Q


def gamma_table(g):
    t = np.zeros(256, dtype=np.int64)
    if g == 0:
        return t
    i = np.arange(1, 256, dtype=np.float64)
    t[1:] = np.trunc(255.0 * np.power(i / 255.0, 100.0 / g) + 0.5)
    return t


def linear(t, first, last, low, high):
    if first == last and low == high:
        t[first] = low
        return
    if last < first:
        return
    step = tdiv((high - low) * 65536, last - first + 1)
    acc = low * 65536
    for i in range(first, last + 1):
        t[i] = (acc + 32768) >> 16
        acc += step


def gamma_lut(t, gamma, first, last, low, high):
    n = last - first
    if n < 0:
        return
    g100 = int(np.floor(gamma * 100 + 0.5))
    if g100 == 100 or n == 0 or low == high:
        linear(t, first, last, low, high)
        return
    span = high - low
    if n == 255 and span == 255:
        t[:] = gamma_table(g100)
        return
    g = gamma_table(g100)
    for i in range(first, last):
        t[i] = clamp(tdiv(g[tdiv((i - first) * 255 + (n >> 1), n)] * span + 127, 255) + low)


def colour_balance(S, M, H, preserve):
    out = []
    for x in range(3):
        if preserve:
            maxS, minH = max(S), min(H)
            mid = (min(M) + max(M)) >> 1
            start, end, p = maxS - S[x], 255 - H[x] + minH, M[x] - mid
        else:
            shift = (-S[x] - H[x]) >> 1
            p = M[x] - shift
            start = -S[x] if S[x] < 0 else 0
            end = min(255 - H[x], 255)
        gamma = 1.0 if p == 0 else float(np.exp(p * 0.69314718 / 100.0))
        t = np.zeros(256, dtype=np.int64)
        t[0:start + 1] = 0
        if start + 1 < end:
            gamma_lut(t, gamma, start, end, 0, 255)
        t[end:] = 255
        out.append(t)
    return out


def levels(F, C, f, c, G):
    v = np.arange(256, dtype=np.float64)
    g = np.trunc(255.0 * np.power(v / 255.0, 100.0 / G) + 0.5).astype(np.int64)
    s = tdiv(16777216, C - F)
    inp = np.zeros(256, dtype=np.int64)
    for i in range(256):
        if i < F:
            inp[i] = 0
        elif i > C:
            inp[i] = 255
        else:
            inp[i] = g[min(255, (((i - F) * s) & 0xFFFFFFFF) >> 16)]
    step = int(np.trunc((c - f) * 65536 / 255.0))
    out = np.array([(f * 65536 + i * step) >> 16 for i in range(256)])
    return inp, out


def black_lookup(k):
    m = abs(k)
    t = np.zeros(256, dtype=np.int64)
    if m == 0:
        return t
    for i in range(256):
        t[255 - i] = ((8388608 + i * m * 167116) & 0xFFFFFFFF) >> 24
    return t


def plate(method, d, k):
    t = np.zeros(256, dtype=np.int64)
    if method == 1:
        h = (k * 167116 + 32768) >> 16
        e = -167116 * d
        o = (e + 32768) >> 16
        if d < 0:
            for i in range(256):
                t[i] = clamp(i + o - h) if i + o < 255 else 255
        else:
            v = (e + 16744368) >> 16
            for i in range(255, -1, -1):
                t[i] = clamp(v - h)
                if v != 0:
                    v -= 1
        return t
    L = tdiv(k * 255, 100)
    step = (d + 100) * 83558
    u = 2139095040
    for i in range(255, -1, -1):
        if u < 0:
            o, tt = 0, 255
        else:
            o = ((u + 6291456) & 0xFFFFFFFF) >> 23
            tt = 255 - o
        t[i] = clamp(o - tdiv(tt * L, 255))
        u -= step
    return t


def mix_weight(x):
    return (x * 5368709 + 262144) >> 19


def emit(name, values):
    print(name, ' '.join(str(int(v)) for v in values))


for case in sys.argv[1:]:
    kind, _, rest = case.partition(':')
    args = [int(a) for a in rest.split(',')] if rest else []
    if kind == 'post':
        emit(case, posterize(args[0]))
    elif kind == 'bc':
        P, T, Q = brightness_contrast(args[0], args[1])
        if P is not None:
            emit(case + '/P', P)
        emit(case + '/T', T)
        emit(case + '/Q', Q)
    elif kind == 'cb':
        tables = colour_balance(args[0:3], args[3:6], args[6:9], args[9])
        for x, t in enumerate(tables):
            emit(case + '/' + 'rgb'[x], t)
    elif kind == 'lvl':
        inp, out = levels(*args)
        emit(case + '/in', inp)
        emit(case + '/out', out)
    elif kind == 'plate':
        emit(case, plate(*args))
    elif kind == 'black':
        emit(case, black_lookup(args[0]))
    elif kind == 'mix':
        emit(case, [mix_weight(a) for a in args])
