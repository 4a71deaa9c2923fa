"""Adjustment and fill bodies of layer blocks, written by python3-psd-tools.

  psd_fill_blocks.py DIR   writes grdm.bin, phfl.bin, GdFl.bin, SoCo.bin and
      PtFl.bin (block bodies) into DIR and prints, as JSON, the values each
      was built from.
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

print(json.dumps(expect))
