"""Adjustment and fill bodies of layer blocks, written by python3-psd-tools.

  psd_fill_blocks.py DIR   writes grdm.bin, phfl.bin, GdFl.bin, SoCo.bin,
      PtFl.bin, levl.bin, curv.bin, brit.bin, mixr.bin, selc.bin, blnc.bin
      and hue2.bin (block bodies) into DIR and prints, as JSON, the values
      each was built from.
"""
import io
import json
import os
import struct
import sys

from psd_tools.psd import adjustments as a
from psd_tools.psd import descriptor as d
from psd_tools.terminology import Unit

out = sys.argv[1]
expect = {}


def save(name, data):
    with open(os.path.join(out, name + '.bin'), 'wb') as f:
        f.write(data)


def body(writer):
    fp = io.BytesIO()
    writer.write(fp)
    return fp.getvalue()


def fill(root):
    # A fill block: descriptor version 16, then the descriptor.
    return struct.pack('>I', 16) + body(root)


# Gradient map: three colour stops, two opacity stops.
colours = [(0, 50, (65535, 0, 0, 0)), (2048, 25, (0, 32768, 0, 0)), (4096, 75, (0, 0, 65535, 0))]
opacities = [(0, 50, 255), (4096, 50, 128)]
grdm = a.GradientMap(
    version=1, is_reversed=1, is_dithered=0, name='Sunset',
    color_stops=[a.ColorStop(location=l, midpoint=m, mode=0, color=c) for l, m, c in colours],
    transparency_stops=[a.TransparencyStop(location=l, midpoint=m, opacity=o) for l, m, o in opacities],
    interpolation=3072, minimum_color=[0, 0, 0, 0], maximum_color=[100, 100, 100, 100])
save('grdm', body(grdm))
expect['grdm'] = {'name': 'Sunset', 'reverse': True, 'dither': False, 'interpolation': 3072,
                  'colours': [[l, m, list(c)] for l, m, c in colours],
                  'opacities': [list(o) for o in opacities]}

# Photo filter, version 3: an XYZ colour whose components exceed 16 bits.
phfl = a.PhotoFilter(version=3, xyz=(74565, 65535, 7), density=40, luminosity=0)
save('phfl', body(phfl))
expect['phfl'] = {'mode': 3, 'components': [74565, 65535, 7], 'density': 40, 'preserve': False}

# Gradient fill.
grad = d.Descriptor(classID=b'Grdn')
grad[b'Nm  '] = d.String('Dusk')
grad[b'GrdF'] = d.Enumerated(b'GrdF', b'CstS')
grad[b'Intr'] = d.Double(1024.0)
root = d.Descriptor(classID=b'null')
root[b'Angl'] = d.UnitFloat(30.0, Unit.Angle)
root[b'Type'] = d.Enumerated(b'GrdT', b'Rdl ')
root[b'Dthr'] = d.Bool(True)
root[b'Rvrs'] = d.Bool(True)
root[b'Algn'] = d.Bool(False)
root[b'Grad'] = grad
save('GdFl', fill(root))
expect['GdFl'] = {'angle': 30.0, 'type': 'Rdl ', 'dither': True, 'reverse': True, 'align': False,
                  'name': 'Dusk', 'form': 'CstS'}

# Solid colour fill.
colour = d.Descriptor(classID=b'RGBC')
colour[b'Rd  '] = d.Double(255.0)
colour[b'Grn '] = d.Double(128.0)
colour[b'Bl  '] = d.Double(0.0)
root = d.Descriptor(classID=b'null')
root[b'Clr '] = colour
save('SoCo', fill(root))
expect['SoCo'] = {'rgb': [255, 128, 0]}

# Pattern fill.
# The pattern object's class name as Photoshop writes it: one 0 unit.
pattern = d.Descriptor(name='\x00', classID=b'Ptrn')
pattern[b'Nm  '] = d.String('Bubbles')
pattern[b'Idnt'] = d.String('b7334da0-122f-11d4-8bb5-e27e45023b5f')
root = d.Descriptor(classID=b'null')
root[b'Scl '] = d.UnitFloat(50.0, Unit.Percent)
root[b'Ptrn'] = pattern
save('PtFl', fill(root))
expect['PtFl'] = {'name': 'Bubbles', 'id': 'b7334da0-122f-11d4-8bb5-e27e45023b5f', 'scale': 50.0}

# Levels: record 0 with its own points and gamma 1.5, the rest neutral.
records = [a.LevelRecord(20, 230, 10, 240, 150)] + [a.LevelRecord(0, 255, 0, 255, 100) for _ in range(28)]
save('levl', body(a.Levels(version=2, items=records)))
expect['levl'] = {'record0': [20, 230, 10, 240, 150]}

# Curves: slots 0 and 2 (mask 5), points as (output, input).
curves = [[(0, 0), (180, 128), (255, 255)], [(30, 0), (255, 200)]]
save('curv', body(a.Curves(is_map=False, version=1, count_map=5, data=curves)))
expect['curv'] = {'mask': 5, 'curves': [[list(p) for p in c] for c in curves]}

# Brightness and contrast.
save('brit', body(a.BrightnessContrast(brightness=35, contrast=12, mean=127, lab_only=0)))
expect['brit'] = {'brightness': 35, 'contrast': 12}

# Channel mixer, not monochrome: psd-tools writes the first mix; the other
# three follow as its trailing bytes.
mixes = [(90, 5, 5, 0, 0), (10, 80, 10, 0, 3), (0, 20, 80, 0, -4), (0, 0, 0, 100, 0)]
rest = b''.join(struct.pack('>5h', *m) for m in mixes[1:])
save('mixr', body(a.ChannelMixer(version=1, monochrome=0, data=list(mixes[0]), unknown=rest)))
expect['mixr'] = {'monochrome': 0, 'mixes': [list(m) for m in mixes]}

# Selective colour, absolute.
plates = [(p, -p, 2 * p, 0) for p in range(10)]
save('selc', body(a.SelectiveColor(version=1, method=1, data=plates)))
expect['selc'] = {'method': 1, 'plates': [list(p) for p in plates]}

# Colour balance.
balance = a.ColorBalance(shadows=(-10, 20, 30), midtones=(1, 2, 3), highlights=(4, 5, 6), luminosity=True)
save('blnc', body(balance))
expect['blnc'] = {'shadows': [-10, 20, 30], 'midtones': [1, 2, 3], 'highlights': [4, 5, 6], 'preserve': True}

# Hue and saturation, version 2: master and six ranges.
items = [((315 + 60 * r) % 360, (345 + 60 * r) % 360, (15 + 60 * r) % 360, (45 + 60 * r) % 360) for r in range(6)]
settings = [(r * 3, -r, r) for r in range(6)]
hue = a.HueSaturation(version=2, enable=0, colorization=(0, 25, 0), master=(10, -20, 5),
                      items=[(items[r], settings[r]) for r in range(6)])
save('hue2', body(hue))
expect['hue2'] = {'master': [10, -20, 5], 'hues': [s[0] for s in settings]}

print(json.dumps(expect))
