#!/usr/bin/env python3
"""PNG files laid out chunk by chunk, as the PNG specification describes
them (the image data deflated by zlib, every chunk with its CRC), good and
damaged, for the tests of the PNG reading stream and the seeds of its fuzz
target.

    pngs.py FOLDER

writes every file into FOLDER and prints one line per file:

    good NAME WIDTH HEIGHT MARK LENGTH

for a good file, where MARK is the offset just past the first IDAT chunk's
length and type (where a reader of the signature and the chunks before the
image data stops) and LENGTH that chunk's data length; and

    damaged NAME

for a file that no reader may take.
"""

import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7's passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def header(width, height, depth, colour, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def rows(width, height, depth, colour, interlace):
    """The filtered rows (filter 0, none) of every pass, with made-up samples."""
    bits = depth * CHANNELS[colour]
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    out = bytearray()
    for n, (x0, y0, dx, dy) in enumerate(passes):
        w = (width - x0 + dx - 1) // dx if width > x0 else 0
        h = (height - y0 + dy - 1) // dy if height > y0 else 0
        if w == 0 or h == 0:
            continue
        row_bytes = (w * bits + 7) // 8
        for y in range(h):
            out.append(0)
            out += bytes((x * 7 + y * 13 + n * 29) & 0xFF for x in range(row_bytes))
    return bytes(out)


def png(width, height, depth, colour, interlace=0, before=(), split=None):
    """The file's bytes, the offset past the first IDAT's length and type,
    and that chunk's data length.  `before`: chunks between the header and
    the image data; `split`: the first IDAT's share of the deflated data."""
    data = zlib.compress(rows(width, height, depth, colour, interlace), 9)
    parts = [data] if split is None else [data[:split], data[split:]]
    out = SIGNATURE + header(width, height, depth, colour, interlace)
    for c in before:
        out += c
    mark = len(out) + 8
    for p in parts:
        out += chunk(b"IDAT", p)
    out += chunk(b"IEND", b"")
    return out, mark, len(parts[0])


def palette(entries):
    return chunk(b"PLTE", bytes((i * 37 + k * 91) & 0xFF for i in range(entries) for k in range(3)))


def main():
    folder = sys.argv[1]
    good = {
        "grey8": png(37, 23, 8, 0),
        "rgb8-text-gamma": png(5, 3, 8, 2, before=[chunk(b"tEXt", b"Comment\0laid out by hand"),
                                                  chunk(b"gAMA", struct.pack(">I", 45455))]),
        "palette1": png(64, 2, 1, 3, before=[palette(2)]),
        "rgba16-interlaced": png(9, 9, 16, 6, interlace=1),
        "grey-alpha8-two-idat": png(20, 10, 8, 4, split=7),
    }
    grey, _, _ = good["grey8"]
    ihdr_end = len(SIGNATURE) + 25
    damaged = {
        "empty": b"",
        "bad-signature": b"\x88" + grey[1:],
        "cut-in-header": grey[:20],
        "header-crc": grey[:ihdr_end - 1] + bytes([grey[ihdr_end - 1] ^ 0x5A]) + grey[ihdr_end:],
        "zero-width": SIGNATURE + header(0, 23, 8, 0) + grey[ihdr_end:],
        "width-beyond-limit": SIGNATURE + header(0x7FFFFFFF, 1, 8, 0) + grey[ihdr_end:],
        "depth-3-grey": SIGNATURE + header(37, 23, 3, 0) + grey[ihdr_end:],
        "ends-after-header": grey[:ihdr_end],
        "end-before-image-data": grey[:ihdr_end] + chunk(b"IEND", b""),
        "huge-text-chunk": grey[:ihdr_end] + struct.pack(">I", 0x7FFFFFFF) + b"tEXt" + b"Comment\0",
    }
    for name, (data, mark, length) in good.items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)
        width, height = struct.unpack(">II", data[16:24])
        print("good", name, width, height, mark, length)
    for name, data in damaged.items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)
        print("damaged", name)


if __name__ == "__main__":
    main()
