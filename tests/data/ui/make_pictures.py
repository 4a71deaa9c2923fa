#!/usr/bin/env python3
# Writes the PNG pictures of the readable-form fixtures (readable.r), with
# nothing but zlib: RGBA, 8 bits a sample.  Run from this folder.
import struct, zlib

def png(name, rows):
    h, w = len(rows), len(rows[0])
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(name, 'wb').write(data)

WHITE, BLACK, CLEAR = (255, 255, 255, 255), (0, 0, 0, 255), (0, 0, 0, 0)
RED, BLUE, GREEN = (255, 0, 0, 255), (0, 0, 255, 255), (0, 128, 0, 255)

# 'ICON' 128 of templates.r: a one-pixel black frame round the 32 x 32 square.
png('frame-icon.png', [[BLACK if x in (0, 31) or y in (0, 31) else WHITE for x in range(32)] for y in range(32)])

# 'CURS' 128 of templates.r: a black frame one pixel inside the 16 x 16
# square (rows and columns 1 to 14), everything covered.
def curs(x, y):
    inside = 1 <= x <= 14 and 1 <= y <= 14
    edge = x in (1, 14) or y in (1, 14)
    return BLACK if inside and edge else WHITE
png('frame-cursor.png', [[curs(x, y) for x in range(16)] for y in range(16)])

# A colour icon of 6 x 3 pixels: red, blue and black pixels, two clear ones.
png('colour-icon.png', [[RED, RED, BLUE, BLUE, CLEAR, CLEAR],
                        [BLACK, RED, BLUE, GREEN, RED, BLUE],
                        [RED, RED, RED, RED, RED, RED]])

# A colour cursor: green left half, red right half, the top row clear.
png('colour-cursor.png', [[CLEAR] * 16] + [[GREEN] * 8 + [RED] * 8 for _ in range(15)])
