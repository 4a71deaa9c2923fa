#!/usr/bin/env python3
"""Layered documents whose layers carry a user mask (channel -2) with or
without a transparency channel (-1), written by python3-psd-tools' own
record writer, and what their composite must be.

    psd_masked_layers.py DIR

Writes DIR/<name>.psd for each case below, and for the RGB and grey cases
marked so a layered TIFF DIR/<name>.tif (the same layer records in tag
37724 of a big-endian TIFF, read back by PIL).  The composite image data
stored in both is flat mid-grey, so that only the layers can give the
picture expected.  Prints as JSON
{"documents": [{"name", "mode", "width", "height", "layers", "tiff",
"hand": [hex plane...], "psdtools": [hex plane...] or null}]}:
  - "hand": the blend worked by hand with numpy over an opaque white
    backdrop (255 in every plane as the file stores samples, CMYK as
    inverted ink): each layer's coverage is its user mask (its default
    colour outside the mask's rectangle; none when the mask is disabled),
    times its transparency channel when it has one, times its opacity,
    only inside the layer's rectangle; normal mode mixes the layer's
    colour into what lies below by that coverage.  A clipping group is
    blended as an isolated group: the clipped layer laid over the base
    inside the group ("over" of colours and coverages), the group mixed
    into what lies below by the base's coverage alone;
  - "psdtools": psd-tools' compositor (psd_tools.composite.composite), its
    colour laid over white by its alpha, for the cases whose layers cover
    the whole canvas.  psd-tools paints a layer without transparency
    channel over the whole canvas (white outside its rectangle), so it does
    not judge the cases with smaller layers; nor the clipping group, whose
    clipped layer it lays "atop" the base (its colour mixed by its own
    coverage alone), which differs from the group above wherever the base
    is partly transparent, mask or not.  The script checks that psd-tools
    and the hand blend agree within 1 wherever psd-tools judges.
Samples are rounded to the nearest integer.

    psd_masked_layers.py --seed OUT.psd

writes the small fuzz seed of such a document (8 x 6 RGB: a backdrop with
transparency, a smaller layer without it whose mask reaches past it with
default colour 255, and a canvas-sized one without it whose mask has
default colour 0 and the relative-to-layer flag).
"""
import io
import json
import os
import struct
import sys

import numpy as np
from PIL import Image
from psd_tools import PSDImage
from psd_tools.composite import composite
from psd_tools.constants import BlendMode, Clipping, ColorMode, Compression
from psd_tools.psd import PSD
from psd_tools.psd.header import FileHeader
from psd_tools.psd.image_data import ImageData
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData, ChannelInfo,
                                          LayerAndMaskInformation, LayerFlags, LayerInfo, LayerRecord,
                                          LayerRecords, MaskData, MaskFlags)

MODES = {'rgb': (ColorMode.RGB, 3), 'grey': (ColorMode.GRAYSCALE, 1), 'cmyk': (ColorMode.CMYK, 4)}
W, H = 40, 30
# A canvas wider than one compositing piece, so that some pieces miss the
# mask's rectangle altogether.
WIDE = (640, 24)


def colour(seed, planes, w, h):
    y, x = np.mgrid[0:h, 0:w]
    return [((x * (3 + seed) + y * (5 + 2 * seed) + c * 71 + seed * 37) % 256).astype(np.uint8) for c in range(planes)]


def mask_values(w, h):
    # Values spread over 0 to 255, with 0 and 255 along diagonals.
    y, x = np.mgrid[0:h, 0:w]
    m = (x * 11 + y * 17 + 3) % 256
    m[(x + y) % 9 == 0] = 0
    m[(x * 3 + y) % 13 == 0] = 255
    return m.astype(np.uint8)


def matte_values(w, h):
    y, x = np.mgrid[0:h, 0:w]
    return ((x * 9 + y * 5 + 100) % 256).astype(np.uint8)


def layer(name, rect, seed, matte=False, mask=None, opacity=255, clipped=False):
    """rect and mask['rect'] are (top, left, bottom, right) in the image;
    a clipped layer is grouped with the layer below it."""
    return {'name': name, 'rect': rect, 'seed': seed, 'matte': matte, 'mask': mask, 'opacity': opacity,
            'clipped': clipped}


def mask(rect, default, flags=0):
    return {'rect': rect, 'default': default, 'flags': flags}


CANVAS = (0, 0, H, W)
BACKDROP = layer('Backdrop', CANVAS, 0, matte=True)


def case(name, mode, layers, size=(W, H), psdtools=True, tiff=False):
    return {'name': name, 'mode': mode, 'layers': layers, 'size': size, 'psdtools': psdtools, 'tiff': tiff}


CASES = [
    case('inside-default-0', 'rgb', [BACKDROP, layer('Masked', CANVAS, 1, mask=mask((5, 6, 22, 31), 0))], tiff=True),
    case('inside-default-255', 'rgb', [BACKDROP, layer('Masked', CANVAS, 1, mask=mask((5, 6, 22, 31), 255))]),
    case('larger-than-layer', 'rgb', [BACKDROP, layer('Masked', CANVAS, 2, mask=mask((-4, -5, H + 3, W + 6), 0))]),
    # A layer smaller than the canvas, its mask offset from it: part of the
    # mask lies outside the layer and part of the layer outside the mask.
    case('offset-default-255', 'rgb',
         [BACKDROP, layer('Masked', (4, 7, 24, 33), 3, mask=mask((9, 2, 28, 20), 255))], psdtools=False, tiff=True),
    case('offset-default-0', 'rgb',
         [BACKDROP, layer('Masked', (4, 7, 24, 33), 3, mask=mask((9, 2, 28, 20), 0))], psdtools=False),
    case('disabled', 'rgb', [BACKDROP, layer('Masked', CANVAS, 4, mask=mask((5, 6, 22, 31), 0, flags=2))]),
    case('relative-to-layer', 'rgb', [BACKDROP, layer('Masked', CANVAS, 5, mask=mask((5, 6, 22, 31), 0, flags=1))]),
    # The inverted flag is obsolete: the mask blends as it is stored.
    case('invert-flag', 'rgb', [BACKDROP, layer('Masked', CANVAS, 6, mask=mask((5, 6, 22, 31), 255, flags=4))]),
    case('half-opacity', 'rgb',
         [BACKDROP, layer('Masked', CANVAS, 7, mask=mask((5, 6, 22, 31), 255), opacity=128)]),
    case('matte-and-mask', 'rgb', [BACKDROP, layer('Masked', CANVAS, 8, matte=True, mask=mask((5, 6, 22, 31), 0))]),
    case('neither', 'rgb', [BACKDROP, layer('Plain', (4, 7, 24, 33), 9)], psdtools=False),
    case('bottom-masked', 'rgb', [layer('Masked', CANVAS, 10, mask=mask((3, 4, 25, 36), 0))], tiff=True),
    case('two-masked', 'rgb',
         [BACKDROP, layer('Lower', CANVAS, 11, mask=mask((2, 3, 20, 25), 255)),
          layer('Upper', CANVAS, 12, mask=mask((8, 10, 30, 40), 0))]),
    # The masked layer as the base of a clipping group: the clipped layer
    # shows only where the base does.  Judged by hand alone (see above).
    case('clipped-on-masked', 'rgb',
         [BACKDROP, layer('Base', CANVAS, 19, mask=mask((5, 6, 22, 31), 0)),
          layer('Clipped', (2, 2, 28, 20), 20, matte=True, clipped=True)], psdtools=False),
    case('grey', 'grey', [BACKDROP, layer('Masked', CANVAS, 13, mask=mask((5, 6, 22, 31), 0))], tiff=True),
    case('grey-bottom-masked', 'grey', [layer('Masked', CANVAS, 14, mask=mask((3, 4, 25, 36), 255))]),
    case('cmyk', 'cmyk', [BACKDROP, layer('Masked', CANVAS, 15, mask=mask((5, 6, 22, 31), 0))]),
    case('cmyk-default-255', 'cmyk', [BACKDROP, layer('Masked', CANVAS, 16, mask=mask((5, 6, 22, 31), 255))]),
    case('wide-default-0', 'rgb',
         [layer('Backdrop', (0, 0, WIDE[1], WIDE[0]), 0, matte=True),
          layer('Masked', (0, 0, WIDE[1], WIDE[0]), 17, mask=mask((2, 10, 20, 120), 0))], size=WIDE),
    case('wide-default-255', 'rgb',
         [layer('Backdrop', (0, 0, WIDE[1], WIDE[0]), 0, matte=True),
          layer('Masked', (0, 0, WIDE[1], WIDE[0]), 18, mask=mask((2, 10, 20, 120), 255))], size=WIDE),
    # A default colour between 0 and 255 (the format names those two; other
    # writers may store any byte) stands for the mask wherever it does not
    # reach, in the pieces that miss the mask too.
    case('wide-default-128', 'rgb',
         [layer('Backdrop', (0, 0, WIDE[1], WIDE[0]), 0, matte=True),
          layer('Masked', (0, 0, WIDE[1], WIDE[0]), 21, mask=mask((2, 10, 20, 120), 128))], size=WIDE),
    case('wide-default-128-matte', 'rgb',
         [layer('Backdrop', (0, 0, WIDE[1], WIDE[0]), 0, matte=True),
          layer('Masked', (0, 0, WIDE[1], WIDE[0]), 22, matte=True, mask=mask((2, 10, 20, 120), 128))], size=WIDE),
]


def channel(data):
    c = ChannelData(compression=Compression.RLE)
    c.set_data(data.tobytes(), data.shape[1], data.shape[0], 8)
    return c


def build(c):
    mode, planes = MODES[c['mode']]
    w, h = c['size']
    records, datas = [], []
    for spec in c['layers']:
        t, l, b, r = spec['rect']
        lw, lh = r - l, b - t
        ids, chans = [], []
        if spec['matte']:
            ids.append(-1)
            chans.append(channel(matte_values(lw, lh)))
        for p, plane in enumerate(colour(spec['seed'], planes, lw, lh)):
            ids.append(p)
            chans.append(channel(plane))
        mask_data = None
        if spec['mask']:
            mt, ml, mb, mr = spec['mask']['rect']
            ids.append(-2)
            chans.append(channel(mask_values(mr - ml, mb - mt)))
            f = spec['mask']['flags']
            mask_data = MaskData(top=mt, left=ml, bottom=mb, right=mr, background_color=spec['mask']['default'],
                                 flags=MaskFlags(pos_relative_to_layer=bool(f & 1), mask_disabled=bool(f & 2),
                                                 invert_mask=bool(f & 4)))
        records.append(LayerRecord(top=t, left=l, bottom=b, right=r, name=spec['name'], blend_mode=BlendMode.NORMAL,
                                   opacity=spec['opacity'], clipping=Clipping.NON_BASE if spec['clipped'] else
                                   Clipping.BASE, flags=LayerFlags(), mask_data=mask_data,
                                   channel_info=[ChannelInfo(id=i, length=0) for i in ids]))
        datas.append(ChannelDataList(chans))
    info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                     channel_image_data=ChannelImageData(datas))
    return mode, planes, info


def hand_blend(c, planes):
    w, h = c['size']
    out = np.full((planes, h, w), 255.0)

    def coverage_and_colour(spec):
        """The layer's coverage and colour over the whole image."""
        t, l, b, r = spec['rect']
        lw, lh = r - l, b - t
        inside = np.ones((lh, lw))
        if spec['matte']:
            inside *= matte_values(lw, lh) / 255.0
        m = spec['mask']
        if m and not (m['flags'] & 2):
            # The mask over the whole image: its default colour outside its
            # rectangle.
            full = np.full((h + 200, w + 200), m['default'] / 255.0)
            mt, ml, mb, mr = m['rect']
            full[mt + 100:mb + 100, ml + 100:mr + 100] = mask_values(mr - ml, mb - mt) / 255.0
            inside *= full[t + 100:b + 100, l + 100:r + 100]
        inside *= spec['opacity'] / 255.0
        colours = colour(spec['seed'], planes, lw, lh)
        # The part of the layer inside the image.
        ct, cl, cb, cr = max(t, 0), max(l, 0), min(b, h), min(r, w)
        cover = np.zeros((h, w))
        cover[ct:cb, cl:cr] = inside[ct - t:cb - t, cl - l:cr - l]
        paint = np.zeros((planes, h, w))
        for p in range(planes):
            paint[p, ct:cb, cl:cr] = colours[p][ct - t:cb - t, cl - l:cr - l]
        return cover, paint

    # Each layer with the clipped layers above it makes one group, as an
    # isolated group: a clipped layer is laid over the base inside the
    # group (colour and coverage of the two, "over"), and the group mixes
    # into what lies below with the base's coverage alone.
    groups = []
    for spec in c['layers']:
        if spec['clipped']:
            groups[-1].append(spec)
        else:
            groups.append([spec])
    for group in groups:
        base, paint = coverage_and_colour(group[0])
        inner = base
        for spec in group[1:]:
            cover, colours = coverage_and_colour(spec)
            union = inner + cover - inner * cover
            with np.errstate(divide='ignore', invalid='ignore'):
                paint = np.where(union > 0, (paint * inner * (1.0 - cover) + colours * cover) / union, paint)
            inner = union
        out = out * (1.0 - base) + paint * base
    return np.rint(out).astype(np.uint8)


def psd_tools_blend(path, planes):
    # psd-tools composites over a transparent backdrop and answers the
    # colour and the alpha of the layers; they are laid over white here.
    psd = PSDImage.open(path)
    color, _, alpha = composite(psd, color=1.0, alpha=0.0)
    over = color * alpha + (1.0 - alpha)
    return np.rint(np.transpose(over, (2, 0, 1))[:planes] * 255.0).astype(np.uint8)


def write_tiff(path, c, planes, info, grey):
    """A big-endian baseline TIFF, one strip of interleaved 8-bit samples
    (all `grey`), whose tag 37724 holds psd-tools' layer records.  The
    layer block takes the file's byte order, and psd-tools writes big-endian
    records, so the file is written big-endian, entry by entry as TIFF 6.0
    lays them out; PIL then reads it back as a check."""
    body = io.BytesIO()
    info._write_body(body, 'macroman', 1, 4)
    layr = body.getvalue()
    block = b'Adobe Photoshop Document Data Block\0' + b'8BIMLayr' + struct.pack('>I', len(layr)) + layr
    w, h = c['size']
    pixels = bytes([grey]) * (w * h * planes)
    entries = []  # (tag, type, count, value bytes)

    def short(tag, *values):
        entries.append((tag, 3, len(values), b''.join(struct.pack('>H', v) for v in values)))

    def long_(tag, value):
        entries.append((tag, 4, 1, struct.pack('>I', value)))

    # Out-of-line data after the header and the directory.
    count = 11
    directory = 8 + 2 + 12 * count + 4
    bits_at = directory
    block_at = bits_at + 2 * planes
    block_at += block_at % 2
    pixels_at = block_at + len(block)
    pixels_at += pixels_at % 2
    long_(256, w)
    long_(257, h)
    if planes == 1:
        short(258, 8)
    else:
        entries.append((258, 3, planes, struct.pack('>I', bits_at)))
    short(259, 1)
    short(262, 1 if planes == 1 else 2)
    long_(273, pixels_at)
    short(277, planes)
    long_(278, h)
    long_(279, len(pixels))
    short(284, 1)
    entries.append((37724, 7, len(block), struct.pack('>I', block_at)))
    assert len(entries) == count
    out = bytearray(b'MM\0*' + struct.pack('>I', 8) + struct.pack('>H', count))
    for tag, kind, n, value in entries:
        out += struct.pack('>HHI', tag, kind, n) + value.ljust(4, b'\0')
    out += struct.pack('>I', 0)
    out += b''.join(struct.pack('>H', 8) for _ in range(planes)) if planes > 1 else b''
    out = out.ljust(block_at, b'\0') + block
    out = out.ljust(pixels_at, b'\0') + pixels
    with open(path, 'wb') as f:
        f.write(out)
    with Image.open(path) as check:
        assert check.size == (w, h) and check.getpixel((0, 0)) in (grey, (grey,) * planes), 'unreadable TIFF'


SEED = case('seed', 'rgb',
            [layer('Backdrop', (0, 0, 6, 8), 0, matte=True),
             layer('Masked', (1, 1, 6, 7), 1, mask=mask((0, 2, 4, 9), 255)),
             layer('Masked 0', (0, 0, 6, 8), 2, mask=mask((2, 1, 5, 5), 0, flags=1))], size=(8, 6))


def write_document(path, c, grey):
    mode, planes, info = build(c)
    w, h = c['size']
    header = FileHeader(channels=planes, height=h, width=w, depth=8, color_mode=mode)
    flat = np.full((h, w), grey, dtype=np.uint8).tobytes()
    stored = ImageData(compression=Compression.RAW)
    stored.set_data([flat] * planes, header)
    psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
              image_data=stored)
    with open(path, 'wb') as f:
        psd.write(f)
    return planes, info


def main():
    if sys.argv[1] == '--seed':
        write_document(sys.argv[2], SEED, 128)
        return
    folder = sys.argv[1]
    documents = []
    for c in CASES:
        w, h = c['size']
        grey = 128
        path = os.path.join(folder, c['name'] + '.psd')
        planes, info = write_document(path, c, grey)
        hand = hand_blend(c, planes)
        judged = None
        if c['psdtools']:
            judged = psd_tools_blend(path, planes)
            worst = int(np.abs(judged.astype(int) - hand.astype(int)).max())
            if worst > 1:
                raise SystemExit('%s: psd-tools and the hand blend differ by %d' % (c['name'], worst))
        tiff = None
        if c['tiff']:
            tiff = os.path.join(folder, c['name'] + '.tif')
            write_tiff(tiff, c, planes, info, grey)
        documents.append({'name': c['name'], 'mode': c['mode'], 'width': w, 'height': h,
                          'layers': len(c['layers']), 'tiff': tiff,
                          'hand': [p.tobytes().hex() for p in hand],
                          'psdtools': None if judged is None else [p.tobytes().hex() for p in judged]})
    print(json.dumps({'documents': documents}))


if __name__ == '__main__':
    main()
