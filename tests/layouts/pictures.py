"""The pictures the random layouts place: the example's pictures, the
example formats' pictures, and pictures of every other form the host reads,
made here deterministically (PIL, numpy, and by hand where PIL cannot write
the form).  Each is described by a `Picture`: its file, its size in points
at 100 %, and what it is (for the layout generator's choices)."""

import os
import shutil
import struct
import zlib

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
EXAMPLES = os.path.join(ROOT, 'examples')


class Picture:
    def __init__(self, name, width_pt, height_pt, kind, transparent=False, grey=False):
        self.name = name                # file name in the pictures folder
        self.width_pt = width_pt        # size at 100 %
        self.height_pt = height_pt
        self.kind = kind                # a word for the form (reported with failures)
        self.transparent = transparent  # whether the picture has clear parts
        self.grey = grey


def _smooth(w, h, seed):
    """A smooth picture with detail: gradients, a wave, two blocks."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    r = 40 + 200 * x / max(w - 1, 1)
    g = 60 + 180 * y / max(h - 1, 1)
    b = 128 + 100 * np.sin(x / 7.0) * np.cos(y / 9.0)
    img = np.stack([r, g, b], axis=-1)
    img[h // 6:h // 6 + h // 5, w // 8:w // 8 + w // 4] = (20, 30, 110)
    img[h - h // 3:h - h // 8, w - w // 3:w - w // 8] = (240, 220, 40)
    img += rng.normal(0, 6, img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def _disc_alpha(w, h, soft=4.0):
    """An opaque disc with a soft rim and a hole: alpha 0 to 255."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    cx, cy = (w - 1) / 2, (h - 1) / 2
    d = np.hypot((x - cx) / (w / 2), (y - cy) / (h / 2))
    a = np.clip((1.0 - d) * w / (2 * soft), 0, 1)
    hole = np.hypot(x - cx * 1.3, y - cy * 0.7) < min(w, h) / 8
    a[hole] = 0.35
    return (a * 255).round().astype(np.uint8)


def _tiff(path, width, height, samples, bits, photometric, data, extra=(), planar=1, fmt=1, xres=72.0,
          yres=None, unit=2, compression=1, rows_per_strip=None):
    """Writes a TIFF by hand (little-endian, one strip per plane or per
    rows_per_strip rows): forms PIL does not write.  `data` is the bytes of
    every sample, chunky or planar as `planar` says."""
    yres = xres if yres is None else yres
    entries = []

    def entry(tag, typ, count, value):
        entries.append((tag, typ, count, value))

    if rows_per_strip is None:
        rows_per_strip = height
    bytes_per_row = width * (samples if planar == 1 else 1) * bits // 8
    plane_bytes = bytes_per_row * height
    strips = []
    planes = 1 if planar == 1 else samples
    for p in range(planes):
        for r in range(0, height, rows_per_strip):
            n = min(rows_per_strip, height - r)
            start = p * plane_bytes + r * bytes_per_row
            chunk = data[start:start + n * bytes_per_row]
            if compression == 8:
                chunk = zlib.compress(chunk)
            strips.append(chunk)
    header = b'II*\x00' + struct.pack('<I', 8)
    n_tags = 14 + (1 if extra else 0) + (1 if fmt != 1 else 0)
    ifd_size = 2 + 12 * n_tags + 4
    blob_at = 8 + ifd_size
    blobs = bytearray()

    def put(b):
        nonlocal blobs
        at = blob_at + len(blobs)
        blobs += b
        if len(blobs) % 2:
            blobs += b'\x00'
        return at

    bits_at = put(struct.pack('<%dH' % samples, *([bits] * samples))) if samples > 2 else None
    xr_at = put(struct.pack('<II', int(round(xres * 10000)), 10000))
    yr_at = put(struct.pack('<II', int(round(yres * 10000)), 10000))
    fmt_at = put(struct.pack('<%dH' % samples, *([fmt] * samples))) if (fmt != 1 and samples > 2) else None
    extra_at = put(struct.pack('<%dH' % len(extra), *extra)) if len(extra) > 2 else None
    strip_offsets = []
    for s in strips:
        strip_offsets.append(put(s))
    offs_at = put(struct.pack('<%dI' % len(strips), *strip_offsets)) if len(strips) > 1 else None
    counts_at = put(struct.pack('<%dI' % len(strips), *[len(s) for s in strips])) if len(strips) > 1 else None

    entry(256, 4, 1, width)
    entry(257, 4, 1, height)
    if samples > 2:
        entry(258, 3, samples, bits_at)
    else:
        entry(258, 3, samples, bits | (bits << 16) if samples == 2 else bits)
    entry(259, 3, 1, compression)
    entry(262, 3, 1, photometric)
    entry(273, 4, len(strips), offs_at if offs_at else strip_offsets[0])
    entry(277, 3, 1, samples)
    entry(278, 4, 1, rows_per_strip)
    entry(279, 4, len(strips), counts_at if counts_at else len(strips[0]))
    entry(282, 5, 1, xr_at)
    entry(283, 5, 1, yr_at)
    entry(284, 3, 1, planar)
    entry(296, 3, 1, unit)
    if extra:
        if len(extra) == 1:
            entry(338, 3, 1, extra[0])
        elif len(extra) == 2:
            entry(338, 3, 2, extra[0] | (extra[1] << 16))
        else:
            entry(338, 3, len(extra), extra_at)
    if fmt != 1:
        entry(339, 3, samples, fmt_at if fmt_at else (fmt | (fmt << 16) if samples == 2 else fmt))
    # the software tag fills the count to 14 + extras
    soft = put(b'random layouts\x00')
    entry(305, 2, 15, soft)
    entries.sort()
    assert len(entries) == n_tags, (len(entries), n_tags)
    ifd = struct.pack('<H', len(entries))
    for tag, typ, count, value in entries:
        ifd += struct.pack('<HHII', tag, typ, count, value)
    ifd += struct.pack('<I', 0)
    with open(path, 'wb') as f:
        f.write(header + ifd + bytes(blobs))


def blended_with_white(rgba):
    """The colours of straight RGBA pixels blended with white by their
    alpha, as a Photoshop document's merged data stores them: 255 less
    alpha times (255 less the colour), to the nearest."""
    a = rgba[:, :, 3:4].astype(np.int32)
    c = rgba[:, :, :3].astype(np.int32)
    return (255 - (a * (255 - c) + 127) // 255).astype(np.uint8)


def _psd_with_transparency(path, rgba):
    """A Photoshop document of one layer with transparent pixels: the
    layer's channels hold the straight colours and their transparency; the
    merged data holds the colours blended with white by the transparency
    (as Photoshop stores them, for readers that ignore it) and, as its
    first extra channel, the merged transparency (the layer count is given
    negative to say so)."""
    h, w, _ = rgba.shape
    out = bytearray()
    out += b'8BPS' + struct.pack('>H', 1) + b'\x00' * 6
    out += struct.pack('>HIIHH', 4, h, w, 8, 3)
    out += struct.pack('>I', 0)                       # colour mode data
    # resolution info: 72 dpi
    res = struct.pack('>IHHIHH', 72 << 16, 1, 1, 72 << 16, 1, 1)
    block = b'8BIM' + struct.pack('>H', 1005) + b'\x00\x00' + struct.pack('>I', len(res)) + res
    out += struct.pack('>I', len(block)) + block
    # layer and mask information: one layer of four channels
    channels = [(-1, rgba[:, :, 3]), (0, rgba[:, :, 0]), (1, rgba[:, :, 1]), (2, rgba[:, :, 2])]
    rec = struct.pack('>iiiiH', 0, 0, h, w, len(channels))
    for cid, plane in channels:
        rec += struct.pack('>hI', cid, 2 + plane.size)
    rec += b'8BIM' + b'norm' + struct.pack('>BBBB', 255, 0, 0, 0)
    name = b'\x05Layer\x00\x00'  # Pascal string padded to a multiple of 4
    extra = struct.pack('>I', 0) + struct.pack('>I', 0) + name
    rec += struct.pack('>I', len(extra)) + extra
    data = b''
    for cid, plane in channels:
        data += struct.pack('>H', 0) + plane.tobytes()
    layer_info = struct.pack('>h', -1) + rec + data
    if len(layer_info) % 2:
        layer_info += b'\x00'
    lmi = struct.pack('>I', len(layer_info)) + layer_info + struct.pack('>I', 0)
    out += struct.pack('>I', len(lmi)) + lmi
    # merged data: raw, planes R, G, B, then the merged transparency
    out += struct.pack('>H', 0)
    merged = np.dstack([blended_with_white(rgba), rgba[:, :, 3]])
    for c in (0, 1, 2, 3):
        out += np.ascontiguousarray(merged[:, :, c]).tobytes()
    with open(path, 'wb') as f:
        f.write(bytes(out))


VECTOR_EPS = """%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 120 80
%%HiResBoundingBox: 0 0 120 80
%%EndComments
0.12 0.30 0.75 setrgbcolor
newpath 8 6 moveto 112 6 lineto 60 76 lineto closepath fill
1 1 1 setrgbcolor
newpath 40 18 moveto 80 18 lineto 80 34 lineto 40 34 lineto closepath fill
0.9 0.35 0.1 setrgbcolor
newpath 100 62 12 0 360 arc fill
0 0 0 setrgbcolor 2 setlinewidth
newpath 6 70 moveto 30 50 lineto stroke
showpage
%%EOF
"""


def make_all(folder):
    """Writes every picture into `folder`; answers the list of Pictures."""
    os.makedirs(folder, exist_ok=True)
    pics = []

    def copy(src, name, w, h, kind, transparent=False, grey=False):
        shutil.copyfile(src, os.path.join(folder, name))
        pics.append(Picture(name, w, h, kind, transparent, grey))

    # The example's pictures: a 200 x 150 TIFF at 72 dpi, a 120 x 120 PNG
    # with alpha.
    copy(os.path.join(EXAMPLES, 'sky.tif'), 'sky.tif', 200, 150, 'example TIFF')
    copy(os.path.join(EXAMPLES, 'sun.png'), 'sun.png', 120, 120, 'example PNG', transparent=True)
    # The example formats (60 x 40 pixels; 144 or 72 dpi).
    fmt = os.path.join(EXAMPLES, 'formats')
    for name, dpi, kind, grey in [('rgb.bmp', 144, 'BMP', False), ('indexed.bmp', 72, 'indexed BMP', False),
                                  ('rgb.sct', 72, 'Scitex CT', False), ('cmyk.sct', 144, 'CMYK Scitex CT', False),
                                  ('grey.sct', 72, 'grey Scitex CT', True),
                                  ('rgb.psd', 144, 'Photoshop', False), ('cmyk.psd', 72, 'CMYK Photoshop', False),
                                  ('grey.psd', 72, 'grey Photoshop', True),
                                  ('rgb.pict', 72, 'PICT', False), ('indexed.pict', 72, 'indexed PICT', False),
                                  ('rgb.eps', 144, 'raster EPS', False), ('cmyk.eps', 72, 'CMYK raster EPS', False),
                                  ('grey.eps', 72, 'grey raster EPS', True)]:
        copy(os.path.join(fmt, name), name, 60 * 72 / dpi, 40 * 72 / dpi, kind, grey=grey)

    def save(img, name, kind, dpi=72, transparent=False, grey=False, **kw):
        img.save(os.path.join(folder, name), dpi=(dpi, dpi), **kw)
        pics.append(Picture(name, img.size[0] * 72 / dpi, img.size[1] * 72 / dpi, kind, transparent, grey))

    photo = _smooth(180, 120, 1)
    save(Image.fromarray(photo), 'photo.jpg', 'JPEG', dpi=150, quality=92)
    save(Image.fromarray(_smooth(90, 70, 2)).convert('L'), 'grey.jpg', 'grey JPEG', dpi=96, quality=92, grey=True)
    save(Image.fromarray(_smooth(100, 80, 3)), 'lzw.tif', 'LZW TIFF', dpi=120, compression='tiff_lzw')
    cmyk = Image.fromarray(_smooth(80, 60, 4)).convert('CMYK')
    save(cmyk, 'cmyk.tif', 'CMYK TIFF', dpi=72)
    # Pictures with transparency.
    disc = _smooth(96, 96, 5)
    alpha = _disc_alpha(96, 96)
    rgba = np.dstack([disc, alpha])
    save(Image.fromarray(rgba, 'RGBA'), 'rgba.png', 'RGBA PNG', dpi=72, transparent=True)
    la = np.dstack([np.asarray(Image.fromarray(disc).convert('L')), alpha])
    save(Image.fromarray(la, 'LA'), 'grey-alpha.png', 'grey + alpha PNG', dpi=72, transparent=True, grey=True)
    pal = Image.fromarray(_smooth(64, 48, 6)).quantize(32, dither=Image.Dither.NONE)
    trns = bytes([0 if i in (3, 7, 11) else (128 if i == 5 else 255) for i in range(32)])
    save(pal, 'palette.png', 'palette PNG + tRNS', dpi=72, transparent=True, transparency=trns)
    # RGBA TIFF: unassociated alpha (ExtraSamples 2) and associated (1).
    h, w = 72, 90
    col = _smooth(w, h, 7)
    a = _disc_alpha(w, h, soft=6)
    straight = np.dstack([col, a]).astype(np.uint8)
    _tiff(os.path.join(folder, 'unassoc.tif'), w, h, 4, 8, 2, straight.tobytes(), extra=(2,))
    pics.append(Picture('unassoc.tif', w, h, 'RGBA TIFF, unassociated', True))
    pre = np.dstack([(col.astype(np.int32) * a[:, :, None] + 127) // 255, a]).astype(np.uint8)
    _tiff(os.path.join(folder, 'assoc.tif'), w, h, 4, 8, 2, pre.tobytes(), extra=(1,))
    pics.append(Picture('assoc.tif', w, h, 'RGBA TIFF, associated', True))
    # Grey + unassociated alpha, 8 and 16 bits.
    g = np.asarray(Image.fromarray(col).convert('L'))
    _tiff(os.path.join(folder, 'grey-alpha.tif'), w, h, 2, 8, 1, np.dstack([g, a]).astype(np.uint8).tobytes(),
          extra=(2,))
    pics.append(Picture('grey-alpha.tif', w, h, 'grey + alpha TIFF', True, grey=True))
    g16 = np.dstack([g.astype('<u2') * 257, a.astype('<u2') * 257]).astype('<u2')
    _tiff(os.path.join(folder, 'grey-alpha16.tif'), w, h, 2, 16, 1, g16.tobytes(), extra=(2,))
    pics.append(Picture('grey-alpha16.tif', w, h, '16-bit grey + alpha TIFF', True, grey=True))
    # 16-bit RGB without alpha.
    c16 = (col.astype('<u2') * 257).astype('<u2')
    _tiff(os.path.join(folder, 'rgb16.tif'), w, h, 3, 16, 2, c16.tobytes())
    pics.append(Picture('rgb16.tif', w, h, '16-bit RGB TIFF'))
    # Pictures the host draws for the composite: 32-bit float samples with
    # alpha, and pixels not as high as they are wide.
    f32 = np.dstack([col / 255.0, a / 255.0]).astype('<f4')
    _tiff(os.path.join(folder, 'float-alpha.tif'), w, h, 4, 32, 2, f32.tobytes(), extra=(2,), fmt=3)
    pics.append(Picture('float-alpha.tif', w, h, 'float RGBA TIFF', True))
    _tiff(os.path.join(folder, 'tall-pixels.tif'), w, h, 3, 8, 2, col.tobytes(), xres=144, yres=72)
    pics.append(Picture('tall-pixels.tif', w / 2, h, 'TIFF of pixels twice as high as wide'))
    # A Photoshop document with transparent pixels.
    _psd_with_transparency(os.path.join(folder, 'clear.psd'), straight)
    pics.append(Picture('clear.psd', w, h, 'Photoshop document with transparency', True))
    # A vector EPS: shapes, white painted inside, nothing painted around.
    with open(os.path.join(folder, 'vector.eps'), 'w') as f:
        f.write(VECTOR_EPS)
    pics.append(Picture('vector.eps', 120, 80, 'vector EPS', True))
    return pics
