#!/usr/bin/env python3
"""The page and the composite alike on any layout: a seeded comparison of
random layouts.

Each seed makes a one-page layout of the boxes a user makes: picture boxes
holding pictures of every form the host reads (with transparency or
without; vector and raster EPS, Photoshop documents, PICT, BMP, Scitex CT,
JPEG, PNG, TIFF of many kinds), placed at 5 % to 1000 %, offset, turned and
skewed, in boxes turned or flipped, with frames of 0 to 6 pt, a background
or none, shades, rectangles, ovals and rounded boxes, pictures smaller and
larger than their box; text boxes, lines and groups; boxes overlapping in
either order.  The layout is composited with every box in the list and no
effects, at a resolution of 72, 96, 144, 150 or 300 dpi and in RGB, grey or
CMYK, placed back on the page, and compared with the host's drawing of the
same page:

 1. the composite file against the page drawn at the composite's own
    resolution over the composite's own rectangle (`zpagora render --page 1
    --area`), the rectangle taken from the placed picture box of the saved
    document (the module's layout of the image);
 2. the placed page against the page drawn before placing: the
    `--place --page-png` page (144 dpi) where the composite is at 144 dpi,
    else the saved document's page drawn at the composite's resolution
    (where the composite lies on the page's pixels: at 144 dpi the page
    would resample it, which blurs the comparison);
 3. the placed page against the same placed page with the composite
    replaced by the page's own drawing of its rectangle at the composite's
    resolution (any resolution): the host draws both pictures alike, so
    what differs is what the composite holds.

A grey or CMYK composite is judged through its own profile (LittleCMS):
the page's colours are taken to the composite's mode and back through the
file's embedded profile, the composite from its mode through the same
profile.  Each box is judged over its bounding rectangle: the mean
difference per sample (of 255) at most MEAN_LIMIT, and the worst 8 x 8 block
of pixels (its mean difference) at most BLOCK_LIMIT.  A failing layout
prints its seed and its figures, and is written out (the document, its
pictures and every drawing) under --failures, to be replayed with
`random_layouts.py --seed N`.

  random_layouts.py --zpagora PATH [--seeds A-B | --seed N ...] [--jobs N]
                    [--failures DIR] [--ci]

--ci runs the fixed set of seeds CI runs (and checks that it reaches every
dimension of the generator).  Needs numpy, Pillow with LittleCMS,
tifffile and psd-tools (Debian: python3-numpy, python3-pil,
python3-tifffile, python3-psd-tools), Ghostscript and ImageMagick."""

import argparse
import io
import json
import math
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

import numpy as np
from PIL import Image, ImageCms

try:
    import tifffile
    from psd_tools import PSDImage
except ImportError as e:  # a missing tool fails the run, never skips a picture's plates
    raise SystemExit('random_layouts: %s (Debian: python3-tifffile, python3-psd-tools)' % e)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

# The tolerances, per box: the mean difference per sample (0 to 255) and
# the mean difference of the worst 8 x 8 block of pixels.  Two right
# drawings differ by their resampling filters and anti-aliasing: a box's
# mean by a fraction of a level, a block along a sharp edge by a few tens.
MEAN_LIMIT = 2.0
BLOCK_LIMIT = 40.0
BLOCK = 8

RESOLUTIONS = [72, 96, 144, 150, 300]
MODES = ['rgb', 'grey', 'cmyk']
PAGE_W, PAGE_H = 360, 360
PLACED_DPI = 144

# The fixed seeds CI runs: together they reach every dimension of the
# generator (--ci checks it): seeds 1 to 30, then the first seeds that
# reach what those do not (picture forms).  No seed is left out: a seed
# whose disagreement is open would be named in OPEN_SEEDS (it would still
# run with --seeds like any other).
OPEN_SEEDS = {
}
CI_SEEDS = [s for s in range(1, 31) if s not in OPEN_SEEDS] + [31, 32, 34, 35, 54, 55, 57, 94]
# Layouts once judged wrongly, kept: RGB Scitex CT and RGB raster EPS
# pictures enlarged several times in CMYK composites, whose inks are only
# right against the plates of their own pixels (12045: Scitex CT at 312 %
# at 300 dpi; 8049: raster EPS at 806 % at 72 dpi; 12015: both, grouped,
# at 96 dpi).
CI_SEEDS += [12045, 8049, 12015]
# A Photoshop document with transparency and a vector EPS picture, each
# enlarged in a CMYK composite, whose inks are only right against plates
# of the document as its readers see it (16079: at 332 % at 300 dpi) and of
# Ghostscript's own CMYK drawing (16084: at 198 % at 72 dpi).
CI_SEEDS += [16079, 16084]

COLOURS = [
    # id, name, sRGB (0-255)
    (0, 'White', (255, 255, 255)),
    (1, 'Black', (0, 0, 0)),
    (20, 'Cream', (253, 242, 211)),
    (21, 'Sky Blue', (78, 164, 242)),
    (22, 'Orange', (242, 140, 20)),
    (23, 'Leaf', (60, 150, 70)),
    (24, 'Plum', (120, 50, 110)),
    (25, 'Sand', (210, 180, 120)),
]

WORDS = ('summer concert evening music open sky town orchestra plays light classics film scores '
         'surprises jazz quartet harbour blanket friend lanterns lake tickets hall gate children '
         'twelve free rain market').split()


# ---------------------------------------------------------------------------
# Colours: their CMYK as the composite's profile makes them from sRGB, so
# that a box's colour is the same colour in every mode.

def cmyk_profile_bytes():
    """The CMYK profile the module's CMYK composites embed."""
    for p in ('/usr/share/color/icc/ghostscript/default_cmyk.icc', '/usr/share/color/icc/ghostscript/ps_cmyk.icc'):
        if os.path.exists(p):
            return open(p, 'rb').read()
    raise SystemExit('random_layouts: no CMYK profile found (Debian: libgs-common)')


_SCREEN = []


def screen_profile():
    """The RGB profile the host shows pictures in (the system's sRGB.icc, as
    the host's colour management opens it)."""
    if not _SCREEN:
        p = '/usr/share/color/icc/sRGB.icc'
        if not os.path.exists(p):
            raise SystemExit('random_layouts: no %s (Debian: icc-profiles-free)' % p)
        # From its bytes: a profile opened from its file reads its tags from
        # the file when they are first wanted, and the worker processes
        # share the file's offset with the process that opened it (one
        # worker's reading moves another's: "Could not determine profile
        # size" now and then).
        with open(p, 'rb') as f:
            _SCREEN.append(ImageCms.ImageCmsProfile(io.BytesIO(f.read())))
    return _SCREEN[0]


def colour_list(cmyk_profile):
    srgb = screen_profile()
    cmyk = ImageCms.ImageCmsProfile(io.BytesIO(cmyk_profile))
    t = ImageCms.buildTransform(srgb, cmyk, 'RGB', 'CMYK', renderingIntent=ImageCms.Intent.PERCEPTUAL)
    out = []
    for cid, name, rgb in COLOURS:
        if cid in (0, 1):
            inks = (0, 0, 0, 0) if cid == 0 else (0, 0, 0, 255)
        else:
            inks = ImageCms.applyTransform(Image.new('RGB', (1, 1), rgb), t).getpixel((0, 0))
        out.append({'id': cid, 'name': name, 'rgb': [v * 257 for v in rgb], 'cmyk': [v * 257 for v in inks]})
    out.append({'id': 8, 'name': 'Registration', 'rgb': [0, 0, 0], 'cmyk': [65535] * 4})
    return out


# ---------------------------------------------------------------------------
# The layout generator

class Layout:
    def __init__(self, seed, doc, boxes, dpi, mode, dims, notes):
        self.seed = seed
        self.doc = doc          # the document (JSON)
        self.boxes = boxes      # the ids composited
        self.dpi = dpi
        self.mode = mode
        self.dims = dims        # the dimensions this layout reaches
        self.notes = notes      # per item id: a short description


def _log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def make_layout(seed, pics):
    rng = random.Random(seed)
    dims = set()
    items, stories, notes = [], [], {}
    next_id = [1]

    def new_id():
        i = next_id[0]
        next_id[0] += 1
        return i

    colour_ids = [c[0] for c in COLOURS if c[0] not in (0,)]

    def paint():
        return {'color': rng.choice(colour_ids), 'shade': rng.choice([1, 1, 1, 0.6, 0.3])}

    def box_common(kind):
        item = {'id': new_id(), 'kind': kind}
        shape = rng.choice(['rectangle', 'rectangle', 'oval', 'rounded'])
        item['shape'] = shape
        dims.add('shape ' + shape)
        w = rng.uniform(40, 190)
        h = rng.uniform(40, 190)
        left = rng.uniform(10, PAGE_W - 10 - w)
        top = rng.uniform(10, PAGE_H - 10 - h)
        if rng.random() < 0.3:
            # whole points now and then, as a user snaps to a grid
            left, top, w, h = round(left), round(top), round(w), round(h)
        item['bounds'] = [top, left, top + h, left + w]
        if shape == 'rounded':
            item['cornerRadius'] = rng.uniform(4, min(w, h) / 3)
        r = rng.random()
        if r < 0.25:
            angle = rng.choice([rng.uniform(-45, 45), 90, -30, 15])
            # A turned box is moved to lie on the page whole, or is not
            # turned when it cannot.
            a = math.radians(angle)
            ew = abs(w * math.cos(a)) + abs(h * math.sin(a))
            eh = abs(w * math.sin(a)) + abs(h * math.cos(a))
            if ew < PAGE_W - 20 and eh < PAGE_H - 20:
                cx = min(max(left + w / 2, 10 + ew / 2), PAGE_W - 10 - ew / 2)
                cy = min(max(top + h / 2, 10 + eh / 2), PAGE_H - 10 - eh / 2)
                left, top = cx - w / 2, cy - h / 2
                item['bounds'] = [top, left, top + h, left + w]
                item['angle'] = angle
                dims.add('box turned')
        if rng.random() < 0.12:
            item['flipH' if rng.random() < 0.5 else 'flipV'] = True
            dims.add('box flipped')
        if rng.random() < 0.55:
            item['background'] = paint()
            dims.add('background')
            if item['background']['shade'] != 1:
                dims.add('shade')
        else:
            dims.add('no background')
        if rng.random() < 0.45:
            width = rng.choice([0.5, 1, 2, 3, 4.5, 6])
            item['frame'] = {'width': width, 'color': rng.choice(colour_ids), 'shade': 1}
            dims.add('frame')
        return item

    def picture_box():
        item = box_common('picture')
        pic = rng.choice(pics)
        dims.add('picture ' + pic.kind)
        if pic.transparent:
            dims.add('picture with transparency')
        top, left, bottom, right = item['bounds']
        bw, bh = right - left, bottom - top
        r = rng.random()
        if r < 0.35:
            # fit the box roughly
            s = min(bw / pic.width_pt, bh / pic.height_pt) * rng.uniform(0.7, 1.3)
        else:
            s = _log_uniform(rng, 0.05, 10.0)
        # keep the picture's drawn size within reason (the page is small)
        s = max(0.05, min(s, 10.0, 900.0 / max(pic.width_pt, pic.height_pt)))
        sx = sy = s
        if rng.random() < 0.15:
            sy = s * rng.uniform(0.6, 1.6)
            dims.add('unequal scales')
        dims.add('scale ' + ('small' if s < 0.5 else 'large' if s > 2 else 'middle'))
        pw, ph = pic.width_pt * sx, pic.height_pt * sy
        dims.add('picture ' + ('smaller' if pw < bw and ph < bh else 'larger') + ' than its box')
        if rng.random() < 0.5:
            off = [rng.uniform(-pw / 2, bw / 2), rng.uniform(-ph / 2, bh / 2)]
            dims.add('offset')
        else:
            off = [0, 0]
        picture = {'file': pic.name, 'scale': [sx, sy], 'offset': off}
        if rng.random() < 0.3:
            picture['angle'] = rng.choice([rng.uniform(-60, 60), 15, -26.1, 90])
            dims.add('picture turned')
        if rng.random() < 0.08:
            picture['skew'] = rng.uniform(-25, 25)
            dims.add('picture skewed')
        item['picture'] = picture
        extra = ''.join(w for c, w in (('angle' in item, ', box turned'), ('flipH' in item or 'flipV' in item, ', flipped'),
                                         ('angle' in picture, ', turned'), ('skew' in picture, ', skewed'),
                                         ('frame' in item, ', framed'), ('background' not in item, ', clear'))
                        if c)
        notes[item['id']] = '%s %s at %.0f %%%s' % (item['shape'], pic.name, s * 100, extra)
        return item

    def text_box():
        item = box_common('text')
        dims.add('text')
        words = [rng.choice(WORDS) for _ in range(rng.randint(8, 60))]
        text = ' '.join(words)
        head = rng.randint(1, min(len(text), 20))
        runs = [{'length': head, 'font': 'DejaVu Sans', 'size': rng.choice([14, 18, 24]),
                 'color': rng.choice(colour_ids), 'shade': 1, 'face': 1},
                {'length': len(text) - head, 'font': rng.choice(['DejaVu Serif', 'DejaVu Sans']),
                 'size': rng.choice([8, 9, 10, 11, 12]), 'color': rng.choice([1, 1, 24, 21]), 'shade': 1, 'face': 0}]
        sid = len(stories) + 1
        stories.append({'id': sid, 'text': text, 'runs': runs, 'boxes': [item['id']]})
        item['text'] = {'story': sid, 'insets': [4, 4, 4, 4]}
        notes[item['id']] = '%s text box%s%s' % (item['shape'], ', box turned' if 'angle' in item else '',
                                                 ', framed' if 'frame' in item else '')
        return item

    def line():
        dims.add('line')
        x0, y0 = rng.uniform(10, PAGE_W - 10), rng.uniform(10, PAGE_H - 10)
        x1, y1 = rng.uniform(10, PAGE_W - 10), rng.uniform(10, PAGE_H - 10)
        item = {'id': new_id(), 'kind': 'line', 'shape': 'line', 'start': [x0, y0], 'end': [x1, y1],
                'frame': {'width': rng.choice([0.5, 1, 2, 4, 6]), 'color': rng.choice(colour_ids), 'shade': 1}}
        notes[item['id']] = 'line'
        return item

    count = rng.choice([1, 1, 2, 2, 3, 4])
    top_level = []
    for _ in range(count):
        r = rng.random()
        if r < 0.62:
            top_level.append(picture_box())
        elif r < 0.8:
            top_level.append(text_box())
        elif r < 0.9:
            top_level.append(line())
        else:
            members = [picture_box(), rng.choice([picture_box, text_box, line])()]
            group = {'id': new_id(), 'kind': 'group', 'members': [m['id'] for m in members]}
            notes[group['id']] = 'group of %s' % ', '.join(str(m['id']) for m in members)
            dims.add('group')
            items.extend(members)
            top_level.append(group)
            continue
        items.append(top_level[-1])
    items.extend(i for i in top_level if i['kind'] == 'group')
    # Stacking: the spread's list, bottom first, the groups' ids after all
    # boxes.  A group's members lie together in it, as grouping makes them.
    blocks = []
    for i in top_level:
        if i['kind'] == 'group':
            members = list(i['members'])
            rng.shuffle(members)
            blocks.append(members)
        else:
            blocks.append([i['id']])
    rng.shuffle(blocks)
    order = [m for b in blocks for m in b]
    if len(order) > 1:
        dims.add('overlapping boxes')
    order += [i['id'] for i in items if i['kind'] == 'group']
    dpi = rng.choice(RESOLUTIONS)
    mode = rng.choice(MODES)
    dims.add('%d dpi' % dpi)
    dims.add(mode)
    doc = {
        'format': 'zpagora-document', 'version': 1, 'name': 'Layout %d' % seed,
        'page': {'width': PAGE_W, 'height': PAGE_H, 'doubleSided': False},
        'colours': None,  # filled in by the caller
        'masters': [{'pages': [{'master': 0}], 'items': []}],
        'spreads': [{'pages': [{'master': 1}], 'items': order}],
        'items': items, 'stories': stories, 'selection': [],
        'view': {'scale': 1, 'page': 1, 'spread': 1},
    }
    return Layout(seed, doc, [i['id'] for i in top_level], dpi, mode, dims, notes)


# ---------------------------------------------------------------------------
# Running the host and the module

def run(args, cwd, timeout=600):
    """Runs a program in `cwd` with a temporary folder of the layout's own:
    the host's and the module's preferences and temporary items live under
    TMPDIR, and those of the user (or of programs running beside, which may
    have changed them) would make a layout's result depend on them."""
    tmp = os.path.join(cwd, 'tmp')
    os.makedirs(tmp, exist_ok=True)
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def read_rgb(path):
    im = Image.open(path)
    return np.asarray(im.convert('RGB'), dtype=np.float64)


def tints_as_colours(doc, cmyk_profile):
    """The document with every shaded colour of a CMYK composite made a
    colour of its own: a CMYK composite takes a shade of a colour as its
    inks times the shade, where the page mixes the colour with white, so
    the page that shows what the composite holds draws that tint's inks
    through the profile."""
    doc = json.loads(json.dumps(doc))
    srgb = screen_profile()
    dev = ImageCms.ImageCmsProfile(io.BytesIO(cmyk_profile))
    t = ImageCms.buildTransform(dev, srgb, 'CMYK', 'RGB', renderingIntent=ImageCms.Intent.PERCEPTUAL)
    colours = {c['id']: c for c in doc['colours']}
    made = {}
    # Every colour as its inks show (black, defined as black ink alone, is
    # not the page's black).
    for c in doc['colours']:
        inks = tuple(int(v / 65535.0 * 255 + 0.5) for v in c['cmyk'])
        c['rgb'] = [v * 257 for v in ImageCms.applyTransform(Image.new('CMYK', (1, 1), inks), t).getpixel((0, 0))]

    def tint(paint):
        if not isinstance(paint, dict) or paint.get('shade', 1) == 1 or paint.get('color') not in colours:
            return
        key = (paint['color'], paint['shade'])
        if key not in made:
            base = colours[paint['color']]
            inks = tuple(int(v / 65535.0 * paint['shade'] * 255 + 0.5) for v in base['cmyk'])
            rgb = ImageCms.applyTransform(Image.new('CMYK', (1, 1), inks), t).getpixel((0, 0))
            cid = 100 + len(made)
            doc['colours'].append({'id': cid, 'name': 'Tint %d' % cid, 'rgb': [v * 257 for v in rgb],
                                   'cmyk': [v * 257 for v in inks]})
            made[key] = cid
        paint['color'] = made[key]
        paint['shade'] = 1

    for item in doc['items']:
        tint(item.get('background'))
        tint(item.get('frame'))
        if 'picture' in item:
            tint(item['picture'])
    for story in doc.get('stories', []):
        for run in story['runs']:
            tint(run)
    return doc


def luma(rgb):
    """Grey from RGB as a grey composite takes it: 0.3, 0.59 and 0.11 of the
    red, green and blue (in 14-bit fixed point, halves up)."""
    r = rgb.round().clip(0, 255).astype(np.int64)
    g = (4915 * r[:, :, 0] + 9667 * r[:, :, 1] + 1802 * r[:, :, 2] + 8192) >> 14
    return np.minimum(g, 255).astype(np.float64)[:, :, None].repeat(3, axis=2)


def through_profile(page_rgb, mode, profile):
    """The page's sRGB pixels taken to the composite's mode and back through
    the composite's profile, as a composite that were the page would look."""
    if mode == 'rgb':
        return page_rgb
    srgb = screen_profile()
    dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    im = Image.fromarray(page_rgb.round().clip(0, 255).astype(np.uint8), 'RGB')
    device = 'CMYK' if mode == 'cmyk' else 'L'
    there = ImageCms.applyTransform(im, ImageCms.buildTransform(srgb, dev, 'RGB', device,
                                                                renderingIntent=ImageCms.Intent.PERCEPTUAL))
    if mode == 'grey':
        return np.asarray(there, dtype=np.float64)[:, :, None].repeat(3, axis=2)
    back = ImageCms.applyTransform(there, ImageCms.buildTransform(dev, srgb, 'CMYK', 'RGB',
                                                                  renderingIntent=ImageCms.Intent.PERCEPTUAL))
    return np.asarray(back, dtype=np.float64)


def composite_as_rgb(path, mode):
    """The composite file's pixels as sRGB (grey as its grey, three times),
    and its embedded profile."""
    im = Image.open(path)
    profile = im.info.get('icc_profile')
    if mode == 'grey':
        if im.mode != 'L':
            raise RuntimeError('a grey composite of mode %s' % im.mode)
        return np.asarray(im, dtype=np.float64)[:, :, None].repeat(3, axis=2), profile
    if mode == 'cmyk':
        if im.mode != 'CMYK':
            raise RuntimeError('a CMYK composite of mode %s' % im.mode)
        if not profile:
            raise RuntimeError('a CMYK composite without a profile')
        dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        t = ImageCms.buildTransform(dev, screen_profile(), 'CMYK', 'RGB',
                                    renderingIntent=ImageCms.Intent.PERCEPTUAL)
        return np.asarray(ImageCms.applyTransform(im, t), dtype=np.float64), profile
    return np.asarray(im.convert('RGB'), dtype=np.float64), profile


def page_as_grey(page_rgb, profile):
    """The page's sRGB pixels as the composite's grey (through its profile)."""
    srgb = screen_profile()
    dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    im = Image.fromarray(page_rgb.round().clip(0, 255).astype(np.uint8), 'RGB')
    t = ImageCms.buildTransform(srgb, dev, 'RGB', 'L', renderingIntent=ImageCms.Intent.PERCEPTUAL)
    return np.asarray(ImageCms.applyTransform(im, t), dtype=np.float64)[:, :, None].repeat(3, axis=2)


def judge(d, region):
    """The mean of the per-pixel differences `d` over the region (x0, y0,
    x1, y1) and the mean of its worst 8 x 8 block, with where that lies."""
    x0, y0, x1, y1 = region
    d = d[y0:y1, x0:x1]
    if d.size == 0:
        return 0.0, 0.0, (x0, y0)
    mean = float(d.mean())
    h, w = d.shape
    worst, where = 0.0, (x0, y0)
    for by in range(0, h, BLOCK):
        row = d[by:by + BLOCK]
        for bx in range(0, w, BLOCK):
            v = float(row[:, bx:bx + BLOCK].mean())
            if v > worst:
                worst, where = v, (x0 + bx, y0 + by)
    return mean, worst, where


def k_only(page, profile):
    """The page's grey as black ink alone, through the CMYK profile: how a
    grey picture shows in a CMYK composite."""
    k = (255 - luma(page)[:, :, 0]).astype(np.uint8)
    zero = np.zeros_like(k)
    inks = Image.fromarray(np.dstack([zero, zero, zero, k]), 'CMYK')
    dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    t = ImageCms.buildTransform(dev, screen_profile(), 'CMYK', 'RGB',
                                renderingIntent=ImageCms.Intent.PERCEPTUAL)
    return np.asarray(ImageCms.applyTransform(inks, t), dtype=np.float64)


def png_from(args):
    """The PNG image a program writes to its output, or None when it fails."""
    try:
        r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if r.returncode != 0:
        return None
    im = Image.open(io.BytesIO(r.stdout))
    im.load()
    return im


def decode_pict(path):
    """A PICT or Scitex CT picture's pixels as ImageMagick decodes them (PIL
    reads neither), or None."""
    return png_from(['convert', path, 'png:-'])


def decode_raster_eps(path, width_pt):
    """An RGB raster EPS's pixels as Ghostscript draws them at the raster's
    own resolution (its %ImageData line gives the pixel count; one pixel of
    the drawing to one of the raster), or None: a vector EPS, or a raster of
    other pixels (grey and CMYK rasters are judged by other rules)."""
    with open(path, 'rb') as f:
        head = f.read(4096)
    m = re.search(rb'%ImageData:\s+(\d+)\s+(\d+)\s+8\s+3\s', head)
    if not m or width_pt <= 0:
        return None
    cols, rows = int(m.group(1)), int(m.group(2))
    im = png_from(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dEPSCrop', '-sDEVICE=png16m',
                   '-r%.6f' % (cols * 72.0 / width_pt), '-sOutputFile=-', path])
    return im.convert('RGB') if im is not None and im.size == (cols, rows) else None


def decode_deep_tiff(path):
    """A grey or RGB TIFF of 16-bit or floating-point samples, with alpha or
    without, as tifffile decodes it, made 8-bit as the composite takes such
    samples (a 16-bit sample by its high byte, as the module reads it; a
    floating-point one from 0 to 1, rounded, as the host reads it for the
    module), associated alpha divided out at 8 bits; None for any other
    TIFF (PIL decodes 8-bit ones)."""
    with tifffile.TiffFile(path) as t:
        page = t.pages[0]
        bits, fmt = page.bitspersample, int(page.sampleformat)
        photometric = int(page.photometric)
        extra = [int(e) for e in page.extrasamples]
        if photometric not in (1, 2) or not ((bits == 16 and fmt == 1) or (bits == 32 and fmt == 3)):
            return None
        data = page.asarray()
    colours = 1 if photometric == 1 else 3
    if data.ndim == 2:
        data = data[:, :, None]
    if data.shape[2] not in (colours, colours + 1) or len(extra) != data.shape[2] - colours:
        return None
    if bits == 16:
        v = (data.astype(np.int64) >> 8).astype(np.uint8)
    else:
        f = data.astype(np.float64)
        v = np.where(f > 0, np.where(f >= 1, 255, np.floor(f * 255 + 0.5)), 0).astype(np.uint8)
    if data.shape[2] > colours:
        a = v[:, :, colours].astype(np.int32)
        c = v[:, :, :colours].astype(np.int32)
        if extra[0] == 1:
            # associated: divided out, halves up
            part = ((a > 0) & (a < 255))[:, :, None]
            c = np.where(part, np.minimum(255, (c * 255 + a[:, :, None] // 2) // np.maximum(a, 1)[:, :, None]), c)
        v = np.dstack([c, a]).astype(np.uint8)
    modes = {1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA'}
    return Image.fromarray(v[:, :, 0] if v.shape[2] == 1 else v, modes[v.shape[2]])


def decode_psd(path):
    """A Photoshop document's merged picture as psd-tools reads it: with
    merged transparency, its colours taken out of their blend with white
    (the document stores them blended, as Photoshop does), as the page and
    the composite show them."""
    doc = PSDImage.open(path)
    im = doc.topil()
    if im is None:
        raise RuntimeError('%s: psd-tools finds no merged picture' % path)
    if im.mode == 'RGBA' and len(doc) > 0:
        # The merged picture is what its layers make: psd-tools' own
        # compositing of the layers (straight colours) and its reading of
        # the merged data agree where the picture is not nearly clear (the
        # blend with white loses up to 255 / 2a of a colour).
        merged = np.asarray(im, dtype=np.int32)
        layers = np.asarray(doc.composite(force=True).convert('RGBA'), dtype=np.int32)
        a = merged[:, :, 3]
        seen = (a >= 128)[:, :, None]
        if (layers[:, :, 3] != a).any() or (np.abs(merged - layers)[:, :, :3] * seen).max() > 1:
            raise RuntimeError('%s: the merged picture is not what its layer makes' % path)
    return im


def plate_pictures(folder, pics, cmyk_profile):
    """For each picture PIL decodes exactly (8-bit RGB, grey, palette and
    CMYK pixels, with or without alpha), each grey or RGB TIFF of 16-bit or
    floating-point samples as tifffile decodes it, each Photoshop document
    by its merged picture as psd-tools reads it, each PICT and Scitex CT
    picture as ImageMagick decodes it and each RGB raster EPS as
    Ghostscript draws it at its own resolution, four pictures of its
    inks as a CMYK composite takes them (RGB through the profile, grey as
    black ink), each an RGB TIFF of one ink's 255 less that ink, its alpha
    unassociated, at the picture's resolution: answers {name: [four file
    names]}.  (Vector EPS pictures are plated by each layout, at the
    resolution it draws them at: `plate_vector_eps`.)"""
    out = {}
    dev = ImageCms.ImageCmsProfile(io.BytesIO(cmyk_profile))
    to_inks = ImageCms.buildTransform(screen_profile(), dev, 'RGB', 'CMYK',
                                      renderingIntent=ImageCms.Intent.PERCEPTUAL)
    for p in pics:
        ext = os.path.splitext(p.name)[1].lower()
        if ext not in ('.png', '.jpg', '.tif', '.bmp', '.psd', '.pict', '.sct', '.eps'):
            continue
        path = os.path.join(folder, p.name)
        # Photoshop documents and deep TIFFs are read by outside readers,
        # whose failure fails the run.
        im = decode_psd(path) if ext == '.psd' else decode_deep_tiff(path) if ext == '.tif' else None
        if im is None:
            try:
                if ext in ('.pict', '.sct', '.eps'):
                    im = decode_raster_eps(path, p.width_pt) if ext == '.eps' else decode_pict(path)
                    # ImageMagick hands CMYK and grey Scitex CT over as RGB:
                    # those are judged by the other rules.
                    if im is None or (ext == '.sct' and ('CMYK' in p.kind or p.grey)):
                        continue
                else:
                    im = Image.open(path)
                    im.load()
            except Exception:
                continue
        if im.mode == 'P':
            im = im.convert('RGBA')
        elif im.mode == 'RGBa':
            im = im.convert('RGBA')
        if im.mode not in ('RGB', 'RGBA', 'L', 'LA', 'CMYK'):
            continue
        w, h = im.size
        alpha = np.asarray(im.getchannel('A')) if im.mode in ('RGBA', 'LA') else np.full((h, w), 255, np.uint8)
        if im.mode in ('L', 'LA'):
            k = 255 - np.asarray(im.getchannel('L'), dtype=np.int32)
            inks = np.dstack([np.zeros_like(k)] * 3 + [k])
        elif im.mode == 'CMYK':
            inks = np.asarray(im, dtype=np.int32)
        else:
            inks = np.asarray(ImageCms.applyTransform(im.convert('RGB'), to_inks), dtype=np.int32)
        xdpi, ydpi = w * 72.0 / p.width_pt, h * 72.0 / p.height_pt
        names = []
        for n in range(4):
            grey = (255 - inks[:, :, n]).astype(np.uint8)
            data = np.dstack([grey, grey, grey, alpha]).astype(np.uint8)
            # Named by the whole name: rgb.bmp, rgb.pict and rgb.psd each
            # have plates of their own.
            name = 'plate%d-%s.tif' % (n, p.name.replace('.', '-'))
            pictures._tiff(os.path.join(folder, name), w, h, 4, 8, 2, data.tobytes(), extra=(2,), xres=xdpi,
                           yres=ydpi)
            names.append(name)
        out[p.name] = names
    return out


# The most Ghostscript's drawing of a vector EPS is given, as the host has
# it: the resolution, a side, and the pixels.
EPS_MOST_RESOLUTION = 2400
EPS_MOST_SIDE = 30000 - 1
EPS_MOST_PIXELS = 1 << 24


def vector_eps_resolution(item, dpi, pic):
    """The resolution the host draws a vector EPS picture's item at in a
    drawing at `dpi`: the pixels an inch of the picture's points show at,
    to the nearest whole number, at least the EPS's own 72 and within the
    host's bounds."""
    sx, sy = item['picture']['scale']
    r = round(dpi * math.sqrt(abs(sx * sy)))
    if r <= 72:
        return 72
    w, h = pic.width_pt / 72.0, pic.height_pt / 72.0
    most = min(EPS_MOST_RESOLUTION, EPS_MOST_SIDE / w, EPS_MOST_SIDE / h, math.sqrt(EPS_MOST_PIXELS / (w * h)))
    return max(72, min(r, most))


def is_vector_eps(path):
    """Whether an EPS file holds PostScript alone (no raster its %ImageData
    comment describes)."""
    with open(path, 'rb') as f:
        head = f.read(1 << 20)
    return head.startswith(b'%!') and b'%ImageData:' not in head


def plate_vector_eps(path, resolution, folder):
    """A vector EPS picture's four plates as the composite's inks of it are
    made: Ghostscript's own CMYK drawing of it (its own colour conversion)
    at `resolution`, and as alpha the coverage of its colour drawing at the
    same resolution (what it paints opaque, white included; what it leaves
    unpainted clear; neither drawing's edges smoothed).  Written into
    `folder`; answers the four file names."""
    base = ['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dNOPROMPT', '-dEPSCrop', '-r%s' % repr(resolution)]
    stem = '%s-%s' % (os.path.basename(path).replace('.', '-'), ('%.6f' % resolution).rstrip('0').rstrip('.'))
    inks_file = os.path.join(folder, 'inks-%s.tif' % stem)
    r = subprocess.run(base + ['-sDEVICE=tiff32nc', '-sOutputFile=' + inks_file, '-f', path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if r.returncode != 0:
        raise RuntimeError('gs could not draw %s in CMYK: %s' % (path, r.stderr.decode(errors='replace')[-500:]))
    inks = Image.open(inks_file)
    inks.load()
    os.unlink(inks_file)
    cover = png_from(base + ['-sDEVICE=pngalpha', '-dGraphicsAlphaBits=1', '-dTextAlphaBits=1', '-sOutputFile=-',
                             '-f', path])
    if inks.mode != 'CMYK' or cover is None or cover.size != inks.size:
        raise RuntimeError('gs drew %s in CMYK as %s %s, its coverage as %s' %
                           (path, inks.mode, inks.size, None if cover is None else cover.size))
    alpha = np.asarray(cover.convert('RGBA').getchannel('A'))
    ink = np.asarray(inks, dtype=np.uint8)
    w, h = inks.size
    names = []
    for n in range(4):
        grey = 255 - ink[:, :, n]
        name = 'plate%d-%s.tif' % (n, stem)
        pictures._tiff(os.path.join(folder, name), w, h, 4, 8, 2, np.dstack([grey, grey, grey, alpha]).tobytes(),
                       extra=(2,), xres=resolution)
        names.append(name)
    return names


def plate_documents(doc, plated=None, item_plates=None):
    """The document four times, once for each ink of a CMYK composite:
    every colour a grey of 255 less that ink's amount in the colour.  The
    host mixes a shade with white and blends what overlaps linearly in each
    of red, green and blue, so the page drawn from a plate's document holds
    255 less that ink as a CMYK composite makes it (inks times shades,
    blended ink by ink).  A picture of `plated` ({name: plate pictures})
    is replaced by its plate, and the picture of an item of `item_plates`
    ({id: plate pictures}) by that item's own; the others keep their
    colours (their pixels are judged by the other rules)."""
    plates = []
    for k in range(4):
        d = json.loads(json.dumps(doc))
        for c in d['colours']:
            ink = c['cmyk'][k] / 65535.0 * 255
            grey = int(round(255 - ink))
            c['rgb'] = [grey * 257] * 3
        for i in d['items']:
            name = i.get('picture', {}).get('file') if i['kind'] == 'picture' else None
            if name and item_plates and i['id'] in item_plates:
                i['picture']['file'] = item_plates[i['id']][k]
            elif name and plated and name in plated:
                i['picture']['file'] = plated[name][k]
        plates.append(d)
    return plates


def cmyk_as_rgb(inks, profile):
    """CMYK samples (H x W x 4, 0-255) as the host shows them: through the
    profile to the screen's RGB."""
    im = Image.fromarray(inks.round().clip(0, 255).astype(np.uint8), 'CMYK')
    dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    t = ImageCms.buildTransform(dev, screen_profile(), 'CMYK', 'RGB', renderingIntent=ImageCms.Intent.PERCEPTUAL)
    return np.asarray(ImageCms.applyTransform(im, t), dtype=np.float64)


def rgb_as_cmyk(rgb, profile):
    """The screen's RGB through the profile to CMYK samples."""
    im = Image.fromarray(rgb.round().clip(0, 255).astype(np.uint8), 'RGB')
    dev = ImageCms.ImageCmsProfile(io.BytesIO(profile))
    t = ImageCms.buildTransform(screen_profile(), dev, 'RGB', 'CMYK', renderingIntent=ImageCms.Intent.PERCEPTUAL)
    return np.asarray(ImageCms.applyTransform(im, t), dtype=np.float64)


def difference(composite, page, mode, profile, masks=None):
    """Per pixel, the mean difference per sample of the composite (as sRGB,
    or grey) from the page that shows what the composite holds.

    The composite's mode takes some pictures through the profiles, and the
    page shows them in RGB: `masks` marks where such pictures lie, by the
    rule that takes them (`profile`: through the profiles; `ink`: a grey
    picture as black ink).  There the composite is right by either rule.
    Grey: RGB is taken to grey by its fixed weights, CMYK through the
    profiles.  CMYK: the page is drawn with every colour as its inks show
    (`tints_as_colours`); an RGB picture is taken to inks through the
    profile, a grey one to black ink."""
    masks = masks or {}
    if mode in ('grey', 'grey-shown'):
        # 'grey-shown': a grey composite as the host shows it on a page.
        composite = composite.mean(axis=2, keepdims=True)
        d = np.abs(composite[:, :, 0] - luma(page)[:, :, 0])
        m = masks.get('profile')
        if m is not None and m.any():
            alt = np.abs(composite[:, :, 0] - page_as_grey(page, profile)[:, :, 0])
            d = np.where(m, np.minimum(d, alt), d)
        return d
    d = np.abs(composite - page).mean(axis=2)
    if mode != 'cmyk':
        return d
    for rule, m in masks.items():
        if m is None or not m.any():
            continue
        other = through_profile(page, mode, profile) if rule == 'profile' else k_only(page, profile)
        d = np.where(m, np.minimum(d, np.abs(composite - other).mean(axis=2)), d)
    return d


def item_extent(item, items_by_id):
    """The rectangle (left, top, right, bottom) in points that an item's
    drawing lies in: its bounds turned with the box, a frame's width beyond
    them, a line's ends with half its width."""
    if item['kind'] == 'group':
        boxes = [item_extent(items_by_id[m], items_by_id) for m in item['members']]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
                max(b[3] for b in boxes))
    if item['kind'] == 'line':
        w = item['frame']['width'] / 2 + 1
        (x0, y0), (x1, y1) = item['start'], item['end']
        return (min(x0, x1) - w, min(y0, y1) - w, max(x0, x1) + w, max(y0, y1) + w)
    top, left, bottom, right = item['bounds']
    a = math.radians(item.get('angle', 0))
    cx, cy = (left + right) / 2, (top + bottom) / 2
    xs, ys = [], []
    for x, y in ((left, top), (right, top), (left, bottom), (right, bottom)):
        dx, dy = x - cx, y - cy
        xs.append(cx + dx * math.cos(a) + dy * math.sin(a))
        ys.append(cy - dx * math.sin(a) + dy * math.cos(a))
    return (min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1)


class Result:
    def __init__(self, layout):
        self.layout = layout
        self.failures = []   # (check, box, mean, block, where)
        self.error = None
        self.figures = []    # (check, box, mean, block)

    @property
    def ok(self):
        return self.error is None and not self.failures


def run_layout(layout, zpagora, work, cmyk_profile, pics_folder, pics, plated=None):
    """Composites and draws the layout in `work`; answers a Result."""
    res = Result(layout)
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(pics_folder):
        dst = os.path.join(work, name)
        if not os.path.exists(dst):
            os.symlink(os.path.join(pics_folder, name), dst)
    with open(os.path.join(work, 'layout.json'), 'w') as f:
        json.dump(layout.doc, f, indent=1)
    dpi, mode = layout.dpi, layout.mode
    # The page that shows what the composite holds: in CMYK, shades as inks.
    drawn_layout = 'layout.json'
    if mode == 'cmyk':
        drawn_layout = 'layout-inks.json'
        with open(os.path.join(work, drawn_layout), 'w') as f:
            json.dump(tints_as_colours(layout.doc, cmyk_profile), f, indent=1)

    def zp(*args):
        rc, out, err = run([zpagora] + list(args), work)
        if rc != 0:
            raise RuntimeError('zpagora %s exited %d: %s' % (args[0], rc, err.strip()[-2000:]))
        return out, err

    boxes = ','.join(str(b) for b in layout.boxes)
    out, err = zp('composite', 'layout.json', '--boxes', boxes, '--dpi', str(dpi), '--mode', mode,
                  '--out', 'composite.tif', '--place', '--page-png', 'placed.png', '--save', 'placed.json')
    placed = json.load(open(os.path.join(work, 'placed.json')))
    known = {i['id'] for i in layout.doc['items']}
    new = [i for i in placed['items'] if i['id'] not in known]
    if len(new) != 1 or new[0]['kind'] != 'picture':
        res.error = 'the saved document holds %d new items' % len(new)
        return res
    pbox = new[0]
    top, left, bottom, right = pbox['bounds']
    off = pbox['picture'].get('offset', [0, 0])
    # The composite's top-left corner on the page.
    ox, oy = left + off[0], top + off[1]
    comp, profile = composite_as_rgb(os.path.join(work, 'composite.tif'), mode)
    ch, cw = comp.shape[:2]
    area = '%.9f,%.9f,%.9f,%.9f' % (ox, oy, ox + cw * 72.0 / dpi, oy + ch * 72.0 / dpi)
    zp('render', drawn_layout, '--page', '1', '--dpi', str(dpi), '--area', area, '--out', 'page-area.png')
    page = read_rgb(os.path.join(work, 'page-area.png'))
    if page.shape[:2] != comp.shape[:2]:
        res.error = 'the page area is %s where the composite is %s' % (page.shape[:2], comp.shape[:2])
        return res
    items_by_id = {i['id']: i for i in layout.doc['items']}
    cmyk_pictures = {p.name for p in pics if 'CMYK' in p.kind}

    def extents(k, x0, y0, shape, bids):
        """Each box's rectangle in the pixels of an image at k pixels a
        point whose corner lies at (x0, y0) points."""
        regs = []
        for bid in bids:
            l, t, r, b = item_extent(items_by_id[bid], items_by_id)
            regs.append((bid, (max(0, int(math.floor((l - x0) * k))), max(0, int(math.floor((t - y0) * k))),
                               min(shape[1], int(math.ceil((r - x0) * k))), min(shape[0], int(math.ceil((b - y0) * k))))))
        return regs

    grey_pictures = {p.name for p in pics if p.grey}

    def either_mask(k, x0, y0, shape):
        """Where pictures lie that the composite's mode takes by another
        rule than the page's colours: CMYK pictures in a grey composite
        (through the profiles), RGB ones in CMYK (through the profiles) and
        grey ones (as black ink)."""
        if mode == 'rgb':
            return None
        out = {}
        for rule in ('profile', 'ink'):
            m = np.zeros(shape[:2], dtype=bool)
            held = []
            for i in layout.doc['items']:
                name = i.get('picture', {}).get('file') if i['kind'] == 'picture' else None
                if not name:
                    continue
                if mode == 'grey':
                    wanted = rule == 'profile' and name in cmyk_pictures
                elif rule == 'profile':
                    wanted = name not in cmyk_pictures and name not in grey_pictures
                else:
                    wanted = name in grey_pictures
                if wanted:
                    held.append(i['id'])
            for bid, (a0, b0, a1, b1) in extents(k, x0, y0, shape, held):
                m[b0:b1, a0:a1] = True
            out[rule] = m
        return out

    def check(name, d, regs):
        for bid, reg in regs:
            mean, block, where = judge(d, reg)
            res.figures.append((name, bid, mean, block))
            if mean > MEAN_LIMIT or block > BLOCK_LIMIT:
                res.failures.append((name, bid, mean, block, where))

    def picture_mask(k, x0, y0, shape):
        """Where the layout's pictures lie."""
        m = np.zeros(shape[:2], dtype=bool)
        held = [i['id'] for i in layout.doc['items'] if i['kind'] == 'picture' and i.get('picture', {}).get('file')]
        for bid, (a0, b0, a1, b1) in extents(k, x0, y0, shape, held):
            m[b0:b1, a0:a1] = True
        return m

    k = dpi / 72.0
    regions = extents(k, ox, oy, comp.shape, layout.boxes) + [('all', (0, 0, cw, ch))]
    masks = either_mask(k, ox, oy, comp.shape)
    d = difference(comp, page, mode, profile, masks)
    inks = None
    if mode == 'cmyk':
        # The inks the composite should hold, ink by ink: the page drawn from
        # each plate's document.  Where pictures lie the page's colours are
        # taken to inks by the rules of `difference` (through the profile, a
        # grey picture as black ink) and either answer stands.
        #
        # A vector EPS picture is drawn in inks by Ghostscript at the
        # resolution its item shows it at: its plates are made so, item by
        # item (one drawing for items of one resolution).
        item_plates, made = {}, {}
        pics_by_name = {p.name: p for p in pics}
        for i in layout.doc['items']:
            name = i.get('picture', {}).get('file') if i['kind'] == 'picture' else None
            if not name or not name.lower().endswith('.eps') or name not in pics_by_name:
                continue
            path = os.path.join(pics_folder, name)
            if not is_vector_eps(path):
                continue
            r = vector_eps_resolution(i, dpi, pics_by_name[name])
            if (name, r) not in made:
                made[(name, r)] = plate_vector_eps(path, r, work)
            item_plates[i['id']] = made[(name, r)]
        plates = []
        for n, plate in enumerate(plate_documents(layout.doc, plated, item_plates)):
            name = 'plate-%d.json' % n
            with open(os.path.join(work, name), 'w') as f:
                json.dump(plate, f, indent=1)
            zp('render', name, '--page', '1', '--dpi', str(dpi), '--area', area, '--out', 'plate-%d.png' % n)
            plates.append(255.0 - read_rgb(os.path.join(work, 'plate-%d.png' % n)).mean(axis=2))
        inks = np.dstack(plates)
        pm = picture_mask(k, ox, oy, comp.shape)
        if pm.any():
            # Each pixel there by the rule that is nearest the composite.
            candidates = [inks, rgb_as_cmyk(page, profile)]
            if masks and masks.get('ink') is not None and masks['ink'].any():
                grey_ink = 255.0 - luma(page)[:, :, 0]
                candidates.append(np.dstack([np.zeros_like(grey_ink)] * 3 + [grey_ink]))
            off = [np.abs(comp - cmyk_as_rgb(c, profile)).mean(axis=2) for c in candidates]
            # A CMYK picture's own inks show on the page as the composite
            # shows them: the page's colours as they are are one more rule
            # (there the reference takes the composite's inks).
            candidates.append(np.asarray(Image.open(os.path.join(work, 'composite.tif')), dtype=np.float64))
            off.append(np.abs(comp - page).mean(axis=2))
            nearest = np.argmin(np.stack(off), axis=0)
            chosen = np.choose(nearest[:, :, None], candidates)
            inks = np.where(pm[:, :, None], chosen, inks)
            d = np.where(pm, np.min(np.stack(off), axis=0), np.abs(comp - cmyk_as_rgb(inks, profile)).mean(axis=2))
        else:
            d = np.abs(comp - cmyk_as_rgb(inks, profile)).mean(axis=2)
    check('composite', d, regions)

    # The page with the page's own drawing of the composite's rectangle
    # placed in the composite's stead (in CMYK, the inks of the plates):
    # the host draws both pictures alike, so what differs is what the
    # composite holds.
    if mode == 'grey':
        # Where a CMYK picture lies, by the rule nearest the composite.
        grey = luma(page)[:, :, 0]
        if masks and masks.get('profile') is not None and masks['profile'].any():
            other = page_as_grey(page, profile)[:, :, 0]
            nearer = np.abs(comp[:, :, 0] - other) < np.abs(comp[:, :, 0] - grey)
            grey = np.where(masks['profile'] & nearer, other, grey)
        Image.fromarray(grey.round().clip(0, 255).astype(np.uint8), 'L').save(
            os.path.join(work, 'page-area.tif'), dpi=(dpi, dpi), icc_profile=profile)
    elif mode == 'cmyk':
        Image.fromarray(inks.round().clip(0, 255).astype(np.uint8), 'CMYK').save(
            os.path.join(work, 'page-area.tif'), dpi=(dpi, dpi), icc_profile=profile)
    else:
        Image.fromarray(page.round().clip(0, 255).astype(np.uint8), 'RGB').save(
            os.path.join(work, 'page-area.tif'), dpi=(dpi, dpi))
    for i in placed['items']:
        if i['id'] == pbox['id']:
            i['picture']['file'] = 'page-area.tif'
    with open(os.path.join(work, 'reference.json'), 'w') as f:
        json.dump(placed, f, indent=1)
    shown = mode if mode != 'grey' else 'grey-shown'

    # The placed page, as the host draws it, against the page drawn before
    # placing (in CMYK, against the page with the plates' inks placed,
    # which is the page the CMYK composite should show).
    placed_page = read_rgb(os.path.join(work, 'placed.png'))
    k = PLACED_DPI / 72.0
    page_regions = extents(k, 0, 0, placed_page.shape, layout.boxes)
    page_regions.append(('all', (max(0, int(math.floor(ox * k))), max(0, int(math.floor(oy * k))),
                                 min(placed_page.shape[1], int(math.ceil((ox + cw * 72.0 / dpi) * k))),
                                 min(placed_page.shape[0], int(math.ceil((oy + ch * 72.0 / dpi) * k))))))
    drawn_for_page = 'reference.json' if mode == 'cmyk' else drawn_layout
    compared = 'rgb' if mode == 'cmyk' else shown
    if dpi == PLACED_DPI:
        zp('render', drawn_for_page, '--page', '1', '--dpi', str(PLACED_DPI), '--out', 'page.png')
        drawn = read_rgb(os.path.join(work, 'page.png'))
        if drawn.shape != placed_page.shape:
            res.error = 'the placed page is %s, the drawn page %s' % (placed_page.shape, drawn.shape)
            return res
        # The placed page shows the composite through its profile: as sRGB.
        check('placed page', difference(placed_page, drawn, compared, profile, either_mask(k, 0, 0, drawn.shape)),
              page_regions)
    else:
        # At another resolution the page at 144 dpi resamples the composite,
        # which blurs what it shows: the saved document's page is drawn at
        # the composite's own resolution instead, where the composite lies
        # on the page's pixels.
        zp('render', 'placed.json', '--page', '1', '--dpi', str(dpi), '--out', 'placed-at.png')
        zp('render', drawn_for_page, '--page', '1', '--dpi', str(dpi), '--out', 'page-at.png')
        at = read_rgb(os.path.join(work, 'placed-at.png'))
        drawn = read_rgb(os.path.join(work, 'page-at.png'))
        if drawn.shape != at.shape:
            res.error = 'the placed page is %s, the drawn page %s' % (at.shape, drawn.shape)
            return res
        ka = dpi / 72.0
        regions_at = extents(ka, 0, 0, at.shape, layout.boxes)
        check('placed page', difference(at, drawn, compared, profile, either_mask(ka, 0, 0, drawn.shape)),
              regions_at)

    if mode != 'cmyk':
        zp('render', 'reference.json', '--page', '1', '--dpi', str(PLACED_DPI), '--out', 'reference.png')
        reference = read_rgb(os.path.join(work, 'reference.png'))
        check('placed page against the page placed',
              difference(placed_page, reference, shown, profile, either_mask(k, 0, 0, reference.shape)),
              page_regions)
    return res


# ---------------------------------------------------------------------------

def describe(layout):
    parts = []
    for bid in layout.boxes:
        parts.append('%s: %s' % (bid, layout.notes.get(bid, '?')))
    return '%d dpi %s; %s' % (layout.dpi, layout.mode, '; '.join(parts))


_STATE = {}


def _init(zpagora, root, cmyk_profile, pics_folder, pics, plated):
    _STATE.update(zpagora=zpagora, root=root, cmyk_profile=cmyk_profile, pics_folder=pics_folder, pics=pics,
                  plated=plated)


def _one(seed):
    s = _STATE
    layout = make_layout(seed, s['pics'])
    layout.doc['colours'] = colour_list(s['cmyk_profile'])
    work = os.path.join(s['root'], 'seed-%d' % seed)
    try:
        res = run_layout(layout, s['zpagora'], work, s['cmyk_profile'], s['pics_folder'], s['pics'], s['plated'])
    except Exception:  # reported with the seed, never swallowed
        res = Result(layout)
        res.error = traceback.format_exc()
    return seed, res, work


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--zpagora', required=True)
    ap.add_argument('--seed', type=int, action='append', default=[])
    ap.add_argument('--seeds', help='A-B: the seeds from A to B')
    ap.add_argument('--ci', action='store_true', help='the fixed seeds CI runs')
    ap.add_argument('--jobs', type=int, default=max(1, (os.cpu_count() or 2)))
    ap.add_argument('--failures', help='folder to write failing layouts to')
    ap.add_argument('--work', help='folder to work in (kept)')
    ap.add_argument('--verbose', action='store_true', help='print every box\'s figures')
    args = ap.parse_args()
    seeds = list(args.seed)
    if args.seeds:
        m = re.fullmatch(r'(\d+)-(\d+)', args.seeds)
        if not m:
            ap.error('--seeds takes A-B')
        seeds += list(range(int(m.group(1)), int(m.group(2)) + 1))
    if args.ci:
        seeds += CI_SEEDS
    if not seeds:
        ap.error('no seeds: give --seed, --seeds or --ci')
    root = args.work or tempfile.mkdtemp(prefix='random-layouts-')
    os.makedirs(root, exist_ok=True)
    pics_folder = os.path.join(root, 'pictures')
    pics = pictures.make_all(pics_folder)
    cmyk_profile = cmyk_profile_bytes()
    plated = plate_pictures(pics_folder, pics, cmyk_profile)
    if args.ci:
        # The fixed seeds reach every dimension of the generator.
        reached = set()
        for s in CI_SEEDS:
            reached |= make_layout(s, pics).dims
        every = set()
        for s in range(1, 3001):
            every |= make_layout(s, pics).dims
        missing = sorted(every - reached)
        if missing:
            print('random_layouts: the CI seeds do not reach: %s' % ', '.join(missing))
            return 1
    failed = 0
    with multiprocessing.Pool(args.jobs, initializer=_init,
                              initargs=(os.path.abspath(args.zpagora), root, cmyk_profile, pics_folder, pics, plated)) as pool:
        for seed, res, work in pool.imap_unordered(_one, seeds):
            layout = res.layout
            if res.ok:
                print('seed %d: ok (%s)' % (seed, describe(layout)))
                if args.verbose:
                    for check, bid, mean, block in res.figures:
                        print('    %s, box %s: mean %.2f, worst block %.1f' % (check, bid, mean, block))
                if not args.work:
                    shutil.rmtree(work, ignore_errors=True)
                continue
            failed += 1
            print('seed %d: FAILED (%s)' % (seed, describe(layout)))
            if res.error:
                print('    ' + res.error.replace('\n', '\n    '))
            for check, bid, mean, block, where in res.failures:
                print('    %s, box %s: mean %.2f (limit %.1f), worst 8 x 8 block %.1f (limit %.0f) at %s'
                      % (check, bid, mean, MEAN_LIMIT, block, BLOCK_LIMIT, where))
            if args.failures:
                dst = os.path.join(args.failures, 'seed-%d' % seed)
                shutil.rmtree(dst, ignore_errors=True)
                shutil.copytree(work, dst, symlinks=False)
                print('    written to %s; replay: %s --zpagora ZPAGORA --seed %d' % (dst, sys.argv[0], seed))
            if not args.work:
                shutil.rmtree(work, ignore_errors=True)
    print('random_layouts: %d of %d layouts differ' % (failed, len(seeds)))
    if not args.work:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
