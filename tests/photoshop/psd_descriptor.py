"""Action descriptors through python3-psd-tools.

  psd_descriptor.py write EFFECT|WARP|GRADIENT|KINDS OUT   writes a
      descriptor body (class name onwards) built with psd-tools to OUT;
  psd_descriptor.py read IN                 reads a descriptor body from IN
      and prints it as JSON: {"class": ..., "items": [[key, type, value]]}.

GRADIENT is a gradient fill as a current editor stores it: stops with RGB,
Lab and book colours, opacity stops, an offset and the string-keyed
interpolation method beside the items a fill reader looks for.  KINDS holds
one item of every value type psd-tools knows, each under a key no reader
claims.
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


def stop(colour, location):
    s = d.Descriptor(classID=b'Clrt')
    s[b'Clr '] = colour
    s[b'Type'] = d.Enumerated(b'Clry', b'UsrS')
    s[b'Lctn'] = d.Integer(location)
    s[b'Mdpn'] = d.Integer(50)
    return s


def gradient():
    rgb = d.Descriptor(classID=b'RGBC')
    rgb[b'Rd  '] = d.Double(255.0)
    rgb[b'Grn '] = d.Double(0.0)
    rgb[b'Bl  '] = d.Double(64.0)
    lab = d.Descriptor(classID=b'LbCl')
    lab[b'Lmnc'] = d.Double(50.0)
    lab[b'A   '] = d.Double(20.0)
    lab[b'B   '] = d.Double(-30.0)
    book = d.Descriptor(classID=b'BkCl')
    book[b'Bk  '] = d.String('Tints')
    book[b'Nm  '] = d.String('Tint 12')
    book[b'bookID'] = d.Integer(3002)
    book[b'bookKey'] = d.RawData(b'  12')
    colours = d.List([stop(rgb, 0), stop(lab, 2048), stop(book, 4096)])
    opacities = d.List()
    for location, opacity in ((0, 100.0), (4096, 40.0)):
        t = d.Descriptor(classID=b'TrnS')
        t[b'Opct'] = d.UnitFloat(opacity, Unit.Percent)
        t[b'Lctn'] = d.Integer(location)
        t[b'Mdpn'] = d.Integer(50)
        opacities.append(t)
    grad = d.Descriptor(name='Gradient', classID=b'Grdn')
    grad[b'Nm  '] = d.String('Dusk')
    grad[b'GrdF'] = d.Enumerated(b'GrdF', b'CstS')
    grad[b'Intr'] = d.Double(4096.0)
    grad[b'Clrs'] = colours
    grad[b'Trns'] = opacities
    offset = d.Descriptor(classID=b'Pnt ')
    offset[b'Hrzn'] = d.UnitFloat(10.0, Unit.Percent)
    offset[b'Vrtc'] = d.UnitFloat(-5.0, Unit.Percent)
    root = d.Descriptor(classID=b'null')
    root[b'Angl'] = d.UnitFloat(45.0, Unit.Angle)
    root[b'Type'] = d.Enumerated(b'GrdT', b'Rdl ')
    root[b'Grad'] = grad
    root[b'gradientsInterpolationMethod'] = d.Enumerated(b'gradientInterpolationMethodType', b'Perc')
    root[b'Dthr'] = d.Bool(True)
    root[b'Rvrs'] = d.Bool(True)
    root[b'Algn'] = d.Bool(False)
    root[b'Ofst'] = offset
    return root


def kinds():
    inner = d.Descriptor(classID=b'Zzob')
    inner[b'zlng'] = d.Integer(-2)
    # The root's empty class name as Photoshop writes it: one 0 unit.
    root = d.Descriptor(name='\x00', classID=b'null')
    root[b'zobj'] = inner
    root[b'zglb'] = d.GlobalObject(classID=b'Zzgl', items=[(b'zdbl', d.Double(0.5))])
    root[b'zlst'] = d.List([d.Integer(1), d.String('two'), d.Bool(False)])
    root[b'zdbl'] = d.Double(-1.25)
    root[b'zunf'] = d.UnitFloat(12.0, Unit.Pixels)
    root[b'zufs'] = d.UnitFloats(unit=Unit.Pixels, values=[1.0, 2.5, -3.0])
    root[b'ztxt'] = d.String('text with a long key')
    root[b'zenm'] = d.Enumerated(b'Zzty', b'Zzvl')
    root[b'zlng'] = d.Integer(123456)
    root[b'zcmp'] = d.LargeInteger(-(1 << 40))
    root[b'zbol'] = d.Bool(True)
    root[b'ztyp'] = d.Class1(name='', classID=b'Lyr ')
    root[b'zglc'] = d.Class2(name='Layer', classID=b'Lyr ')
    root[b'zals'] = d.Alias(b'alias bytes')
    root[b'ztdt'] = d.RawData(b'raw\x00data')
    root[b'zpth'] = d.Path(b'path')
    root[b'zoba'] = d.ObjectArray(items_count=2, classID=b'Pnt ', items=[
        (b'Hrzn', d.UnitFloats(unit=Unit.Pixels, values=[1.0, 2.0]))])
    root[b'zref'] = d.Reference([
        d.Property(name='', classID=b'Lyr ', keyID=b'Nm  '), d.Class3(name='', classID=b'Lyr '),
        d.EnumeratedReference('', b'Lyr ', b'Ordn', b'Trgt'), d.Offset('', b'Lyr ', 3),
        d.Identifier(5), d.Index(2), d.Name('', b'Lyr ', 'Background')])
    root[b'aKeyLongerThanThirtyOneCharacters'] = d.String('kept whole')
    return root


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        tree = {'EFFECT': effect, 'WARP': warp, 'GRADIENT': gradient, 'KINDS': kinds}[sys.argv[2]]()
        with open(sys.argv[3], 'wb') as f:
            tree.write(f)
    else:
        data = open(sys.argv[2], 'rb').read()
        fp = io.BytesIO(data)
        tree = d.Descriptor.read(fp)
        print(json.dumps({'tree': dump(tree), 'rest': len(data) - fp.tell()}))
