#!/usr/bin/env python3
"""PNG files of every colour type and depth, laid out chunk by chunk as the
PNG specification describes them (numpy makes the samples, zlib deflates the
filtered rows, every chunk carries its CRC), for the tests of the host's
drawing of PNG pictures.

    png_table.py FOLDER SPEC...

SPEC is NAME,KIND,DEPTH,INTERLACE,CHUNKS: KIND grey, greyalpha, rgb, rgba
or palette; DEPTH 1, 2, 4, 8 or 16; INTERLACE 0 or 1 (Adam7); CHUNKS "-" or
a "+"-joined list of trns (a transparent colour, or transparent palette
entries), gamma=G (a gAMA chunk of gamma G), srgb (an sRGB chunk), iccp=PATH
(an iCCP chunk holding that ICC profile), width=W and height=H, and forge
(the header states W x H, the image data hold one pixel, and no .rgba file
is written: a file whose stated size a reader must refuse).

For each SPEC it writes FOLDER/NAME.png and FOLDER/NAME.rgba: the picture as
a reader that keeps the stored samples draws it, worked out here by hand
(palette entries and transparencies looked up, grey of 1, 2 or 4 bits
scaled to 8 bits, 16-bit samples rounded to 8 bits: round(v * 255 / 65535),
alpha 0 where the transparent colour is), in 8-bit RGBA, rows top to bottom.
For a file with a gAMA chunk and neither an sRGB nor an iCCP chunk whose
gamma is more than 5 % away from 1/2.2, the colour samples are instead
decoded to light by the gamma (light = (v / top) ** (1 / G)) and encoded
with the sRGB curve of IEC 61966-2-1, from the full precision of the
samples, then rounded to 8 bits.
"""

import struct
import sys
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"
COLOUR_TYPE = {"grey": 0, "rgb": 2, "palette": 3, "greyalpha": 4, "rgba": 6}
CHANNELS = {"grey": 1, "rgb": 3, "palette": 1, "greyalpha": 2, "rgba": 4}
# Adam7's passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """One row's samples (a flat array) as the file stores them."""
    if depth == 16:
        return samples.astype(">u2").tobytes()
    if depth == 8:
        return samples.astype(np.uint8).tobytes()
    per_byte = 8 // depth
    padded = np.zeros(-(-len(samples) // per_byte) * per_byte, dtype=np.uint32)
    padded[: len(samples)] = samples
    groups = padded.reshape(-1, per_byte)
    shifts = np.array([8 - depth * (i + 1) for i in range(per_byte)], dtype=np.uint32)
    return (groups << shifts).sum(axis=1).astype(np.uint8).tobytes()


def image_data(samples, depth, interlace):
    """The deflated rows (filter 0), pass by pass for an interlaced file;
    `samples` is height x width x channels."""
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        part = samples[y0::dy, x0::dx]
        if part.shape[0] == 0 or part.shape[1] == 0:
            continue
        for row in part:
            raw += b"\0" + pack_row(row.reshape(-1), depth)
    return zlib.compress(bytes(raw), 9)


def srgb_encode(light):
    return np.where(light <= 0.0031308, 12.92 * light, 1.055 * np.power(light, 1 / 2.4) - 0.055)


def make(folder, spec):
    name, kind, depth, interlace, chunks = spec.split(",")
    depth = int(depth)
    interlace = int(interlace)
    options = {}
    for item in [] if chunks == "-" else chunks.split("+"):
        key, _, value = item.partition("=")
        options[key] = value
    stated_width = int(options.get("width", 37))
    stated_height = int(options.get("height", 29))
    width, height = (1, 1) if "forge" in options else (stated_width, stated_height)
    rng = np.random.default_rng(sum(name.encode()) * 7919 + depth)
    top = (1 << depth) - 1
    channels = CHANNELS[kind]
    samples = rng.integers(0, top + 1, size=(height, width, channels), dtype=np.int64)
    extra = b""
    if "gamma" in options:
        extra += chunk(b"gAMA", struct.pack(">I", round(float(options["gamma"]) * 100000)))
    if "srgb" in options:
        extra += chunk(b"sRGB", b"\0")
    if "iccp" in options:
        with open(options["iccp"], "rb") as f:
            extra += chunk(b"iCCP", b"profile\0\0" + zlib.compress(f.read()))

    # The colour samples and alpha a reader keeping stored values gives,
    # at the file's precision (`top`), before rounding to 8 bits.
    alpha = np.full((height, width), top, dtype=np.int64)
    if kind == "palette":
        entries = 1 << depth
        table = rng.integers(0, 256, size=(entries, 3), dtype=np.int64)
        extra += chunk(b"PLTE", table.astype(np.uint8).tobytes())
        colour_top = 255
        colour = table[samples[:, :, 0]]
        alpha = np.full((height, width), 255, dtype=np.int64)
        if "trns" in options:
            # The first half of the entries get a transparency (a shorter
            # table than the palette leaves the rest opaque).
            opacities = rng.integers(0, 256, size=max(1, entries // 2), dtype=np.int64)
            opacities[0] = 0
            extra += chunk(b"tRNS", opacities.astype(np.uint8).tobytes())
            full = np.full(entries, 255, dtype=np.int64)
            full[: len(opacities)] = opacities
            alpha = full[samples[:, :, 0]]
        alpha_top = 255
    else:
        colours = 1 if kind in ("grey", "greyalpha") else 3
        colour_top = top
        alpha_top = top
        if kind in ("greyalpha", "rgba"):
            alpha = samples[:, :, colours].copy()
        if "trns" in options:
            # The colour of the first pixel, put in a few more places.
            key = samples[0, 0, :colours].copy()
            for y, x in [(3, 5), (height - 1, width - 1), (height // 2, width // 3)]:
                samples[y, x, :colours] = key
            if colours == 1:
                extra += chunk(b"tRNS", struct.pack(">H", int(key[0])))
            else:
                extra += chunk(b"tRNS", struct.pack(">HHH", *[int(k) for k in key]))
            alpha = np.where((samples[:, :, :colours] == key).all(axis=2), 0, top)
        colour = samples[:, :, :colours]
        if colours == 1:
            colour = np.repeat(colour, 3, axis=2)

    # To 8 bits.
    gamma = float(options["gamma"]) if "gamma" in options else 0.0
    named_space = "srgb" in options or "iccp" in options
    if gamma > 0 and not named_space and abs(gamma * 2.2 - 1) > 0.05:
        light = np.power(colour / colour_top, 1 / gamma)
        colour8 = np.rint(np.clip(srgb_encode(light), 0, 1) * 255).astype(np.int64)
    elif colour_top == 65535:
        colour8 = (colour + 128) // 257
    else:
        colour8 = colour * 255 // colour_top
    alpha8 = (alpha + 128) // 257 if alpha_top == 65535 else alpha * 255 // alpha_top
    rgba = np.concatenate([colour8, alpha8[:, :, None]], axis=2).astype(np.uint8)

    header = struct.pack(">IIBBBBB", stated_width, stated_height, depth, COLOUR_TYPE[kind], 0, 0, interlace)
    data = SIGNATURE + chunk(b"IHDR", header) + extra + chunk(b"IDAT", image_data(samples, depth, interlace))
    data += chunk(b"IEND", b"")
    with open(f"{folder}/{name}.png", "wb") as f:
        f.write(data)
    if "forge" not in options:
        with open(f"{folder}/{name}.rgba", "wb") as f:
            f.write(rgba.tobytes())


def main():
    folder = sys.argv[1]
    for spec in sys.argv[2:]:
        make(folder, spec)


if __name__ == "__main__":
    main()
