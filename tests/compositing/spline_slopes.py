# Slopes of a spline through the points given as "x,y" arguments: first
# estimates from the neighbouring secants, then, with four or more points,
# the tridiagonal system of the natural spline solved by numpy.  Prints one
# slope per line.
import sys

import numpy as np

pts = [tuple(float(v) for v in a.split(',')) for a in sys.argv[1:]]
n = len(pts)
x = np.array([p[0] for p in pts])
y = np.array([p[1] for p in pts])
h = np.diff(x)
s = np.diff(y) / h
m = np.zeros(n)
m[0] = s[0]
for i in range(1, n - 1):
    m[i] = (s[i - 1] * h[i] + s[i] * h[i - 1]) / (h[i - 1] + h[i])
m[n - 1] = 2 * s[n - 2] - m[n - 2]
m[0] = 2 * s[0] - m[1]
if n >= 4:
    A = np.zeros((n, n))
    rhs = np.zeros(n)
    A[0, 0], A[0, 1] = 1.0, 0.5
    rhs[0] = 0.75 * (m[0] + m[1])
    for i in range(1, n - 1):
        lam = h[i] / (h[i - 1] + h[i])
        mu = h[i - 1] / (h[i - 1] + h[i])
        A[i, i - 1], A[i, i], A[i, i + 1] = lam / 2, 1.0, mu / 2
        rhs[i] = 1.5 * m[i]
    A[n - 1, n - 2], A[n - 1, n - 1] = 0.5, 1.0
    rhs[n - 1] = 0.75 * (m[n - 2] + m[n - 1])
    m = np.linalg.solve(A, rhs)
for v in m:
    print(repr(float(v)))
