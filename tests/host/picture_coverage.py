# What a picture the host draws paints, in the composite as on the page:
#   python3 picture_coverage.py FOLDER ZPAGORA BUNDLE
#
# Makes, in FOLDER, pictures the host draws for the composite and a layout
# of them, composites the layout with zpagora (RGB, CMYK and grey at 144
# dpi, RGB at 300 dpi, the layered TIFF of single boxes, the composite
# placed back on the page), draws the page with zpagora, and judges the
# composites against the page and against outside references:
#
# - a vector EPS logo (a blue disc with a white bar "reversed out" of it, an
#   orange dot, a black stroke, nothing painted around them) in a box with
#   a Sky Blue background, in a box without one over an orange box (grouped
#   with a box above it), and framed and turned with and without a
#   background: the composite against the page; Ghostscript's drawing
#   with its coverage (pngalpha) composited by PIL over what lies beneath;
#   Ghostscript's CMYK drawing (tiff32nc) where it paints and the inks of
#   what lies beneath where it paints nothing, and in grey the fixed
#   weights of its colours (it paints in RGB) likewise; the layered TIFF's
#   layer holding Ghostscript's coverage as its transparency;
# - TIFFs whose pixels the host draws for the composite (32-bit float and
#   32-bit integer samples, 16-bit CIE Lab, pixels twice as high as wide),
#   each with unassociated alpha: a clear field, a half-clear band and an
#   opaque disc, at 144 dpi, in a box without a background over a blue box
#   and in a box with a pure yellow background: PIL's alpha compositing of
#   the picture over the blue; in CMYK the yellow's own inks where the
#   picture is clear; the layered TIFF's layer holding the picture's alpha.
#
# Every figure is printed as "figure NAME VALUE" (the caller sets the
# limits), every failure to measure as "error TEXT" with exit status 1.
# Needs numpy, Pillow, Ghostscript and ImageMagick.
import json
import math
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

folder, zpagora, bundle = sys.argv[1], sys.argv[2], sys.argv[3]
DPI = 144


def path(name):
    return os.path.join(folder, name)


def figure(name, value):
    print('figure %s %.4f' % (name, value))


def run(args):
    p = subprocess.run(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        print('error %s exited %d: %s' % (' '.join(args[:2]), p.returncode, p.stdout.strip()[-1500:]))
        sys.exit(1)
    return p.stdout


def zp(*args):
    args = list(args)
    if args[0] == 'composite':
        args += ['--bundle', bundle]
    return run([zpagora] + args)


# ---------------------------------------------------------------------------
# Pictures

# 80 x 50 points: a blue disc with a white bar painted over it, an orange
# dot, a black stroke; nothing painted elsewhere.
LOGO = """%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 80 50
%%EndComments
0.12 0.30 0.75 setrgbcolor newpath 40 25 22 0 360 arc fill
1 1 1 setrgbcolor 25 19 30 12 rectfill
0.9 0.35 0.1 setrgbcolor newpath 70 40 7 0 360 arc fill
0 0 0 setrgbcolor 2 setlinewidth newpath 4 46 moveto 18 31 lineto stroke
showpage
%%EOF
"""
with open(path('logo.eps'), 'w') as f:
    f.write(LOGO)


def tiff(name, width, height, samples, bits, photometric, data, fmt=1, xres=144.0, yres=144.0):
    """A little-endian TIFF of one strip, chunky, its last sample
    unassociated alpha (ExtraSamples 2)."""
    blobs = bytearray()
    entries = []
    n_tags = 14 + (1 if fmt != 1 else 0)
    at0 = 8 + 2 + 12 * n_tags + 4

    def put(b):
        at = at0 + len(blobs)
        blobs.extend(b)
        if len(blobs) % 2:
            blobs.append(0)
        return at

    bits_at = put(struct.pack('<%dH' % samples, *([bits] * samples)))
    fmt_at = put(struct.pack('<%dH' % samples, *([fmt] * samples))) if fmt != 1 else None
    xr = put(struct.pack('<II', int(round(xres * 100)), 100))
    yr = put(struct.pack('<II', int(round(yres * 100)), 100))
    strip = put(data)
    entries += [(256, 4, 1, width), (257, 4, 1, height), (258, 3, samples, bits_at), (259, 3, 1, 1),
                (262, 3, 1, photometric), (273, 4, 1, strip), (277, 3, 1, samples), (278, 4, 1, height),
                (279, 4, 1, len(data)), (282, 5, 1, xr), (283, 5, 1, yr), (284, 3, 1, 1), (296, 3, 1, 2),
                (338, 3, 1, 2)]
    if fmt != 1:
        entries.append((339, 3, samples, fmt_at))
    entries.sort()
    ifd = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', *e) for e in entries) + struct.pack('<I', 0)
    with open(path(name), 'wb') as f:
        f.write(b'II*\x00' + struct.pack('<I', 8) + ifd + bytes(blobs))


# 100 x 60 pixels at 144 dpi (50 x 30 points): clear on the left, a band
# at 40 % opacity, an opaque disc of smooth colours on the right.
PW, PH = 100, 60
y, x = np.mgrid[0:PH, 0:PW].astype(np.float64)
colour = np.dstack([40 + 180 * x / PW, 200 - 150 * y / PH, 90 + 100 * ((x + y) % 17) / 17]).round().astype(np.uint8)
alpha = np.zeros((PH, PW), np.uint8)
alpha[:, 25:45] = 102
alpha[np.hypot(x - 72, y - 30) < 24] = 255
rgba = np.dstack([colour, alpha])
np.save(path('rgba.npy'), rgba)
tiff('float.tif', PW, PH, 4, 32, 2, (rgba.astype('<f4') / 255).astype('<f4').tobytes(), fmt=3)
tiff('int32.tif', PW, PH, 4, 32, 2, (rgba.astype('<u4') * 16843009).astype('<u4').tobytes())
lab = np.asarray(Image.fromarray(colour).convert('LAB')).astype(np.float64)
lab16 = np.dstack([(lab[:, :, 0] * 257).round().astype('<u2'),
                   ((lab[:, :, 1] - 128) * 256).round().astype('<i2').view('<u2'),
                   ((lab[:, :, 2] - 128) * 256).round().astype('<i2').view('<u2'),
                   alpha.astype('<u2') * 257]).astype('<u2')
tiff('lab16.tif', PW, PH, 4, 16, 8, lab16.tobytes())
# Pixels twice as high as wide: 100 x 30 pixels at 144 x 72 dpi.
tiff('tall.tif', PW, PH // 2, 4, 8, 2, rgba[::2].astype(np.uint8).tobytes(), xres=144, yres=72)

# ---------------------------------------------------------------------------
# The layout

COLOURS = [
    (0, 'White', (255, 255, 255), (0, 0, 0, 0)),
    (1, 'Black', (0, 0, 0), (0, 0, 0, 255)),
    (8, 'Registration', (0, 0, 0), (255, 255, 255, 255)),
    (21, 'Sky Blue', (78, 164, 242), (160, 60, 0, 0)),
    (22, 'Orange', (242, 140, 20), (0, 120, 230, 0)),
    (30, 'Yellow', (255, 242, 0), (0, 0, 255, 0)),
    (31, 'Blue', (40, 80, 220), (220, 150, 0, 0)),
]
INKS = {c[0]: c[3] for c in COLOURS}
RGB = {c[0]: c[2] for c in COLOURS}


def picture_box(bid, bounds, file, background=None, frame=None, angle=None, pangle=None, offset=(0, 0)):
    item = {'id': bid, 'kind': 'picture', 'shape': 'rectangle', 'bounds': list(bounds),
            'picture': {'file': file, 'scale': [1, 1], 'offset': list(offset)}}
    if background is not None:
        item['background'] = {'color': background, 'shade': 1}
    if frame is not None:
        item['frame'] = {'width': frame, 'color': 1, 'shade': 1}
    if angle is not None:
        item['angle'] = angle
    if pangle is not None:
        item['picture']['angle'] = pangle
    return item


def plain_box(bid, bounds, background):
    return {'id': bid, 'kind': 'picture', 'shape': 'rectangle', 'bounds': list(bounds),
            'background': {'color': background, 'shade': 1}}


items = [
    # The logo at (25, 25) in a Sky Blue box, and without a background over
    # an orange box at (25, 115): both placed on whole points, so that the
    # page's pixels at 144 dpi are Ghostscript's.
    picture_box(1, (20, 20, 80, 120), 'logo.eps', background=21, offset=(5, 5)),
    plain_box(2, (100, 10, 180, 130), 22),
    picture_box(3, (110, 20, 170, 120), 'logo.eps', offset=(5, 5)),
    # Framed and turned, the picture turned too: over a blue box without a
    # background, and with a Sky Blue one (the two grouped: the group is one
    # layer).
    plain_box(4, (192, 12, 294, 144), 31),
    picture_box(5, (205, 20, 285, 130), 'logo.eps', frame=2, angle=15, pangle=-20, offset=(10, 12)),
    picture_box(6, (20, 160, 100, 280), 'logo.eps', background=21, frame=3, angle=-12, pangle=25, offset=(12, 14)),
]
PICTURES = ['float.tif', 'int32.tif', 'lab16.tif', 'tall.tif']
for k, name in enumerate(PICTURES):
    top = 120 + 45 * k
    # Over a blue box, without a background; in a yellow box.
    items.append(plain_box(10 + k, (top, 160, top + 40, 220), 31))
    items.append(picture_box(20 + k, (top + 5, 165, top + 35, 215), name))
    items.append(picture_box(30 + k, (top, 230, top + 40, 290), name, background=30, offset=(5, 5)))
# The spread's stacking, bottom first, the group after every box.
ORDER = [i['id'] for i in items]
items.append({'id': 40, 'kind': 'group', 'members': [3, 4]})
# The boxes every composite names: the group for its members.
TOP = [40 if i in (3, 4) else i for i in ORDER if i != 4]
doc = {
    'format': 'zpagora-document', 'version': 1, 'name': 'Coverage',
    'page': {'width': 300, 'height': 320, 'doubleSided': False},
    'colours': [{'id': c[0], 'name': c[1], 'rgb': [v * 257 for v in c[2]], 'cmyk': [v * 257 for v in c[3]]}
                for c in COLOURS],
    'masters': [{'pages': [{'master': 0}], 'items': []}],
    'spreads': [{'pages': [{'master': 1}], 'items': ORDER + [40]}],
    'items': items, 'stories': [], 'selection': [], 'view': {'scale': 1, 'page': 1, 'spread': 1},
}
with open(path('layout.json'), 'w') as f:
    json.dump(doc, f, indent=1)
BY_ID = {i['id']: i for i in items}

# ---------------------------------------------------------------------------
# Reading and judging


def read(name, mode='RGB'):
    return np.asarray(Image.open(path(name)).convert(mode), dtype=np.float64)


def extent(bid, k, x0, y0, shape):
    """Pixels (x0, y0, x1, y1) of an image at k pixels a point whose corner
    lies at (x0, y0) points that a box's drawing lies in: its bounds turned
    with the box, a point beyond them."""
    top, left, bottom, right = BY_ID[bid]['bounds']
    a = math.radians(BY_ID[bid].get('angle', 0))
    cx, cy = (left + right) / 2, (top + bottom) / 2
    xs, ys = [], []
    for px, py in ((left, top), (right, top), (left, bottom), (right, bottom)):
        dx, dy = px - cx, py - cy
        xs.append(cx + dx * math.cos(a) + dy * math.sin(a))
        ys.append(cy - dx * math.sin(a) + dy * math.cos(a))
    return (max(0, int(math.floor((min(xs) - 1 - x0) * k))), max(0, int(math.floor((min(ys) - 1 - y0) * k))),
            min(shape[1], int(math.ceil((max(xs) + 1 - x0) * k))),
            min(shape[0], int(math.ceil((max(ys) + 1 - y0) * k))))


def judge(name, a, b, region):
    """The mean difference per sample over the region, and the mean of its
    worst 8 x 8 block."""
    x0, y0, x1, y1 = region
    d = np.abs(a[y0:y1, x0:x1] - b[y0:y1, x0:x1]).mean(axis=2)
    worst = 0.0
    for by in range(0, d.shape[0], 8):
        for bx in range(0, d.shape[1], 8):
            worst = max(worst, float(d[by:by + 8, bx:bx + 8].mean()))
    figure(name + '.mean', float(d.mean()) if d.size else 0.0)
    figure(name + '.block', worst)


def composite(dpi, mode, out, boxes, extra=()):
    """Composites the boxes (ids) and places the composite; answers its
    corner on the page in points."""
    saved = out + '.json'
    zp('composite', 'layout.json', '--boxes', ','.join(str(b) for b in boxes), '--dpi', str(dpi), '--mode', mode,
       '--out', out, '--place', '--save', saved, *extra)
    placed = json.load(open(path(saved)))
    new = [i for i in placed['items'] if i['id'] not in BY_ID]
    if len(new) != 1:
        print('error the placed document holds %d new items' % len(new))
        sys.exit(1)
    top, left = new[0]['bounds'][0], new[0]['bounds'][1]
    off = new[0]['picture'].get('offset', [0, 0])
    return left + off[0], top + off[1]


def page_area(dpi, ox, oy, shape, out):
    """The page drawn by the host over the composite's rectangle."""
    h, w = shape[:2]
    area = '%.9f,%.9f,%.9f,%.9f' % (ox, oy, ox + w * 72.0 / dpi, oy + h * 72.0 / dpi)
    zp('render', 'layout.json', '--page', '1', '--dpi', str(dpi), '--area', area, '--out', out)
    return read(out)


def at(ox, oy, left, top, k=DPI / 72.0):
    """The composite's pixel of the page point (left, top)."""
    return int(round((left - ox) * k)), int(round((top - oy) * k))


def gs(device, out, *options):
    run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dEPSCrop', '-sDEVICE=' + device, *options,
         '-r%d' % DPI, '-sOutputFile=' + path(out), '-f', path('logo.eps')])


gs('pngalpha', 'logo-alpha.png', '-dGraphicsAlphaBits=1', '-dTextAlphaBits=1')
gs('tiff32nc', 'logo-cmyk.tif')
logo = np.asarray(Image.open(path('logo-alpha.png')).convert('RGBA'))
painted, clear = logo[:, :, 3] == 255, logo[:, :, 3] == 0
if not painted.any() or not clear.any() or not (painted & (logo[:, :, :3] == 255).all(axis=2)).any():
    print('error Ghostscript\'s drawing of the logo paints no white, or all of it')
    sys.exit(1)
LH, LW = logo.shape[:2]


def over(top_rgba, rgb):
    """PIL's alpha compositing of straight RGBA samples over a colour."""
    under = Image.new('RGBA', (top_rgba.shape[1], top_rgba.shape[0]), tuple(rgb) + (255,))
    return np.asarray(Image.alpha_composite(under, Image.fromarray(top_rgba.astype(np.uint8), 'RGBA')).convert('RGB'),
                      dtype=np.float64)


def largest(name, got, want):
    figure(name + '.largest', float(np.abs(got.astype(np.float64) - want.astype(np.float64)).max()))


# ---- RGB at 300 and 144 dpi: against the page, and against PIL ------------
# At 300 dpi the logo's boxes alone: Ghostscript draws the logo at 300 dpi.
LOGO_TOP = [1, 2, 40, 5, 6]
for dpi, boxes in ((300, LOGO_TOP), (DPI, TOP)):
    extra = ('--page-png', 'placed.png') if dpi == DPI else ()
    ox, oy = composite(dpi, 'rgb', 'rgb-%d.tif' % dpi, boxes, extra)
    comp = read('rgb-%d.tif' % dpi)
    page = page_area(dpi, ox, oy, comp.shape, 'page-%d.png' % dpi)
    for bid in ORDER if dpi == DPI else [1, 2, 3, 4, 5, 6]:
        judge('rgb%d.box%d' % (dpi, bid), comp, page, extent(bid, dpi / 72.0, ox, oy, comp.shape))
    if dpi != DPI:
        continue
    # The logo at 100 %, unturned: PIL's compositing of Ghostscript's
    # drawing over the Sky Blue background and over the orange box.
    for bid, left, top, under in ((1, 25, 25, RGB[21]), (3, 25, 115, RGB[22])):
        x0, y0 = at(ox, oy, left, top)
        largest('rgb.logo%d' % bid, comp[y0:y0 + LH, x0:x0 + LW], over(logo, under))
    # The TIFFs at 100 % without a background over the blue box: PIL's
    # compositing of the picture's samples over the blue.
    rgba_in = np.load(path('rgba.npy'))
    for k, name in enumerate(PICTURES[:2]):
        x0, y0 = at(ox, oy, 165, 120 + 45 * k + 5)
        largest('rgb.%s' % name, comp[y0:y0 + PH, x0:x0 + PW], over(rgba_in, RGB[31]))
    # Where every picture is clear, the blue box shows.
    for k, name in enumerate(PICTURES):
        x0, y0 = at(ox, oy, 165, 120 + 45 * k + 5)
        got = comp[y0 + 2:y0 + 28, x0 + 2:x0 + 22]
        largest('rgb.clear.%s' % name, got, np.broadcast_to(np.array(RGB[31], np.float64), got.shape))
    # The placed page is the page as drawn.
    zp('render', 'layout.json', '--page', '1', '--dpi', str(DPI), '--out', 'drawn.png')
    drawn, placed = read('drawn.png'), read('placed.png')
    for bid in ORDER:
        judge('placed.box%d' % bid, placed, drawn, extent(bid, DPI / 72.0, 0, 0, drawn.shape))

# ---- CMYK and grey at 144 dpi: Ghostscript's inks where the logo paints,
# what lies beneath where it paints nothing --------------------------------
gs_cmyk = np.asarray(Image.open(path('logo-cmyk.tif')).convert('CMYK'), dtype=np.float64)
# The logo paints in RGB alone: its grey is the fixed weights 0.3, 0.59 and
# 0.11 of Ghostscript's colours, as every RGB colour of a grey composite.
logo_rgb = logo[:, :, :3].astype(np.float64)
gs_grey = np.round(0.3 * logo_rgb[:, :, 0] + 0.59 * logo_rgb[:, :, 1] + 0.11 * logo_rgb[:, :, 2])[:, :, None]
ox, oy = composite(DPI, 'cmyk', 'cmyk.tif', LOGO_TOP + [30 + k for k in range(len(PICTURES))])
cmyk = np.asarray(Image.open(path('cmyk.tif')), dtype=np.float64)
for bid, left, top, under in ((1, 25, 25, 21), (3, 25, 115, 22)):
    x0, y0 = at(ox, oy, left, top)
    want = np.where(painted[:, :, None], gs_cmyk, np.array(INKS[under], np.float64))
    largest('cmyk.logo%d' % bid, cmyk[y0:y0 + LH, x0:x0 + LW], want)
# The yellow background where the TIFFs are clear: its own inks.
for k, name in enumerate(PICTURES):
    x0, y0 = at(ox, oy, 235, 120 + 45 * k + 5)
    got = cmyk[y0 + 2:y0 + 28, x0 + 2:x0 + 22]
    largest('cmyk.yellow.%s' % name, got, np.broadcast_to(np.array(INKS[30], np.float64), got.shape))
ox, oy = composite(DPI, 'grey', 'grey.tif', LOGO_TOP)
grey = np.asarray(Image.open(path('grey.tif')).convert('L'), dtype=np.float64)[:, :, None]
for bid, left, top, beneath in ((1, 25, 25, (21, 22)), (3, 25, 115, (30, 105))):
    x0, y0 = at(ox, oy, left, top)
    # What lies beneath: the box's own grey a little left of the logo.
    bx, by = at(ox, oy, beneath[0], beneath[1])
    want = np.where(painted[:, :, None], gs_grey, grey[by, bx])
    largest('grey.logo%d' % bid, grey[y0:y0 + LH, x0:x0 + LW], want)

# ---- The layered TIFF: the layer's transparency ---------------------------


def layer_of(bid):
    """The one layer of the layered TIFF of box `bid` alone, RGBA as
    ImageMagick reads it, and the page point of its corner."""
    out = 'layer-%d.tif' % bid
    ox, oy = composite(DPI, 'rgb', out, [bid], ('--type', 'TIF2'))
    frames = run(['identify', '-format', '%X %Y\\n', path(out)]).split()
    run(['convert', path(out), '-delete', '0', '+adjoin', path('layer-%d-%%d.png' % bid)])
    lx, ly = int(frames[2]), int(frames[3])
    return read('layer-%d-0.png' % bid, 'RGBA'), ox + lx * 72.0 / DPI, oy + ly * 72.0 / DPI


layer, lx, ly = layer_of(3)
x0, y0 = at(lx, ly, 25, 115)
got = layer[y0:y0 + LH, x0:x0 + LW]
largest('layer.logo.alpha', got[:, :, 3], logo[:, :, 3])
largest('layer.logo.colour', np.where(painted[:, :, None], got[:, :, :3], 0), np.where(painted[:, :, None],
                                                                                      logo[:, :, :3], 0))
for k, name in enumerate(PICTURES[:2]):
    layer, lx, ly = layer_of(20 + k)
    x0, y0 = at(lx, ly, 165, 120 + 45 * k + 5)
    largest('layer.%s.alpha' % name, layer[y0:y0 + PH, x0:x0 + PW, 3], alpha)

# ---- The edge of a box without a background round a picture read from its
# file ----------------------------------------------------------------------
# An oval box at fractions of a point without a background, holding an
# opaque picture of one colour larger than the box, composited alone at 72
# dpi on white: each pixel the oval's edge crosses shows the colour by the
# share of it the oval covers (numpy, 16 x 16 samples a pixel), as the host
# draws it - never the whole colour, nor none of it.
EDGE_COLOUR = (40, 80, 220)
Image.new('RGB', (240, 160), EDGE_COLOUR).save(path('flat.tif'), dpi=(72, 72))
edge_bounds = (20.3, 30.7, 100.6, 150.2)
edge_doc = dict(doc, items=[{'id': 1, 'kind': 'picture', 'shape': 'oval', 'bounds': list(edge_bounds),
                             'picture': {'file': 'flat.tif', 'scale': [1, 1], 'offset': [-20, -20]}}],
                spreads=[{'pages': [{'master': 1}], 'items': [1]}])
with open(path('edge.json'), 'w') as f:
    json.dump(edge_doc, f, indent=1)
zp('composite', 'edge.json', '--boxes', '1', '--dpi', '72', '--mode', 'rgb', '--out', 'edge.tif', '--place',
   '--save', 'edge-placed.json')
edge_new = [i for i in json.load(open(path('edge-placed.json')))['items'] if i['id'] != 1]
if len(edge_new) != 1:
    print('error the placed edge document holds %d new items' % len(edge_new))
    sys.exit(1)
ex = edge_new[0]['bounds'][1] + edge_new[0]['picture'].get('offset', [0, 0])[0]
ey = edge_new[0]['bounds'][0] + edge_new[0]['picture'].get('offset', [0, 0])[1]
edge_comp = read('edge.tif')
eh, ew = edge_comp.shape[:2]
N = 16
e_top, e_left, e_bottom, e_right = edge_bounds
e_cx, e_cy, e_rx, e_ry = (e_left + e_right) / 2, (e_top + e_bottom) / 2, (e_right - e_left) / 2, (e_bottom - e_top) / 2
e_xs = ex + (np.arange(ew * N) + 0.5) / N
e_ys = ey + (np.arange(eh * N) + 0.5) / N
e_in = ((e_xs[None, :] - e_cx) / e_rx) ** 2 + ((e_ys[:, None] - e_cy) / e_ry) ** 2 <= 1
e_cov = e_in.reshape(eh, N, ew, N).mean(axis=(1, 3))
e_want = 255.0 - e_cov[:, :, None] * (255.0 - np.array(EDGE_COLOUR, np.float64))
e_edge = (e_cov > 0.02) & (e_cov < 0.98)
e_d = np.abs(edge_comp - e_want).mean(axis=2)
figure('edge.oval.pixels', float(e_edge.sum()))
figure('edge.oval.mean', float(e_d[e_edge].mean()) if e_edge.any() else 255.0)
figure('edge.oval.largest', float(e_d[e_edge].max()) if e_edge.any() else 255.0)
figure('edge.oval.inside', float(e_d[e_cov >= 0.98].max()))
