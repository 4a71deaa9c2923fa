#!/usr/bin/env python3
"""Writes the palette's small icons and cursors as PNG files (no imaging
library needed): each picture is drawn from a few lines of ASCII art."""
import struct, zlib, pathlib

HERE = pathlib.Path(__file__).resolve().parent
COLOURS = {'#': (0, 0, 0, 255), 'r': (200, 30, 30, 255), 'g': (90, 90, 90, 255),
           'b': (40, 80, 200, 255), '.': (0, 0, 0, 0), 'w': (255, 255, 255, 255)}

def png(name, rows):
    h = len(rows); w = len(rows[0])
    raw = b''.join(b'\0' + b''.join(bytes(COLOURS[c]) for c in row) for row in rows)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    (HERE / name).write_bytes(data)

def grid(n, fill):
    return [''.join(fill(x, y) for x in range(n)) for y in range(n)]

# 12 x 12: effects indicator (an "f" in a circle).
png('effects.png', grid(12, lambda x, y: '#' if (x - 5.5) ** 2 + (y - 5.5) ** 2 <= 30 and
                        ((x - 5.5) ** 2 + (y - 5.5) ** 2 >= 18 or (x == 6 and 3 <= y <= 9) or (y == 5 and 4 <= x <= 8))
                        else '.'))
# 12 x 12: eye and object (brush).
png('eye.png', grid(12, lambda x, y: '#' if abs(y - 5.5) <= 3.5 - abs(x - 5.5) * 0.55 and
                    not ((x - 5.5) ** 2 + (y - 5.5) ** 2 <= 2.5 and (x, y) != (5, 5)) else '.'))
png('object.png', grid(12, lambda x, y: '#' if (x + y in (10, 11, 12) and y <= 8) or (y >= 8 and x <= 3 and y - x >= 5) else '.'))
# 16 x 16 action icons: styles, add, remove, save; preview add and place.
png('styles.png', grid(16, lambda x, y: 'b' if 3 <= x <= 12 and 3 <= y <= 12 and (x + y) % 4 < 2 else '.'))
png('add.png', grid(16, lambda x, y: '#' if (7 <= x <= 8 and 3 <= y <= 12) or (7 <= y <= 8 and 3 <= x <= 12) else '.'))
png('remove.png', grid(16, lambda x, y: '#' if 7 <= y <= 8 and 3 <= x <= 12 else '.'))
png('save.png', grid(16, lambda x, y: '#' if (3 <= x <= 12 and y in (3, 12)) or (x in (3, 12) and 3 <= y <= 12) or (5 <= x <= 10 and 4 <= y <= 6) else '.'))
png('place.png', grid(16, lambda x, y: 'g' if (x in (2, 13) and 2 <= y <= 13) or (y in (2, 13) and 2 <= x <= 13) else ('#' if 5 <= x <= 10 and 5 <= y <= 10 else '.')))
# 16 x 16 cursors: a hand (pan), a magnifier with nothing, plus and minus.
def lens(mark):
    def f(x, y):
        d = (x - 6) ** 2 + (y - 6) ** 2
        if 16 <= d <= 26: return '#'
        if x >= 9 and y >= 9 and abs(x - y) <= 1: return '#'
        if mark in ('+', '-') and y == 6 and 4 <= x <= 8: return '#'
        if mark == '+' and x == 6 and 4 <= y <= 8: return '#'
        return '.'
    return grid(16, f)
png('pan.png', grid(16, lambda x, y: '#' if (3 <= x <= 12 and 6 <= y <= 13) or (x in (4, 6, 8, 10) and 2 <= y <= 6) else '.'))
png('zoomnone.png', lens(''))
png('zoomin.png', lens('+'))
png('zoomout.png', lens('-'))
