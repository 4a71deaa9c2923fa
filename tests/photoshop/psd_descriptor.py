"""Action descriptors through python3-psd-tools.

  psd_descriptor.py write EFFECT|WARP OUT   writes a descriptor body (class
      name onwards) built with psd-tools to OUT;
  psd_descriptor.py read IN                 reads a descriptor body from IN
      and prints it as JSON: {"class": ..., "items": [[key, type, value]]}.
"""
import io
import json
import sys

from psd_tools.psd import descriptor as d
from psd_tools.terminology import Unit


def text(b):
    return b.decode('latin-1') if isinstance(b, bytes) else str(b)


def dump(v):
    if isinstance(v, d.Descriptor):
        return {'class': text(v.classID), 'name': v.name,
                'items': [[text(k), text(v[k].ostype.value), dump(v[k])] for k in v]}
    if isinstance(v, d.List):
        return [[text(e.ostype.value), dump(e)] for e in v]
    if isinstance(v, d.UnitFloat):
        return [text(v.unit.value), float(v.value)]
    if isinstance(v, d.Enumerated):
        return [text(v.typeID), text(v.enum)]
    if isinstance(v, d.Bool):
        return bool(v.value)
    if isinstance(v, (d.Double,)):
        return float(v.value)
    if isinstance(v, d.Integer):
        return int(v.value)
    if isinstance(v, d.String):
        return str(v.value)
    return repr(v)


def effect():
    colour = d.Descriptor(classID=b'RGBC')
    colour[b'Rd  '] = d.Double(10.0)
    colour[b'Grn '] = d.Double(20.5)
    colour[b'Bl  '] = d.Double(255.0)
    curve = d.List()
    for h, v in ((0.0, 0.0), (128.0, 64.0), (255.0, 255.0)):
        p = d.Descriptor(classID=b'CrPt')
        p[b'Hrzn'] = d.Double(h)
        p[b'Vrtc'] = d.Double(v)
        curve.append(p)
    contour = d.Descriptor(classID=b'ShpC')
    contour[b'Nm  '] = d.String('Cone')
    contour[b'Crv '] = curve
    shadow = d.Descriptor(classID=b'DrSh')
    shadow[b'enab'] = d.Bool(True)
    shadow[b'Md  '] = d.Enumerated(b'BlnM', b'Mltp')
    shadow[b'Clr '] = colour
    shadow[b'Opct'] = d.UnitFloat(75.0, Unit.Percent)
    shadow[b'lagl'] = d.UnitFloat(-90.0, Unit.Angle)
    shadow[b'Dstn'] = d.UnitFloat(5.0, Unit.Pixels)
    shadow[b'TrnS'] = contour
    shadow[b'layerConceals'] = d.Bool(False)
    root = d.Descriptor(classID=b'null')
    root[b'Scl '] = d.UnitFloat(100.0, Unit.Percent)
    root[b'masterFXSwitch'] = d.Bool(True)
    root[b'DrSh'] = shadow
    return root


def warp():
    w = d.Descriptor(classID=b'warp')
    w[b'warpStyle'] = d.Enumerated(b'warpStyle', b'warpArc')
    w[b'warpValue'] = d.Double(12.5)
    w[b'warpPerspective'] = d.Double(3.0)
    w[b'warpPerspectiveOther'] = d.Double(-4.0)
    w[b'warpRotate'] = d.Enumerated(b'Ornt', b'Vrtc')
    return w


if sys.argv[1] == 'write':
    tree = {'EFFECT': effect, 'WARP': warp}[sys.argv[2]]()
    with open(sys.argv[3], 'wb') as f:
        tree.write(f)
else:
    data = open(sys.argv[2], 'rb').read()
    fp = io.BytesIO(data)
    tree = d.Descriptor.read(fp)
    print(json.dumps({'tree': dump(tree), 'rest': len(data) - fp.tell()}))
