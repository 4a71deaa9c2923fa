"""Writes the bodies of adjustment and fill blocks with psd-tools' own
encoders, one line per block: "<key> <hex of the body>".  The values are the
ones the import test expects back (before the engine clamps them)."""
import io

from psd_tools.psd.adjustments import (BrightnessContrast, ChannelMixer, ColorBalance, ColorStop, Curves, GradientMap,
                                       HueSaturation, LevelRecord, Levels, PhotoFilter, SelectiveColor,
                                       TransparencyStop)
from psd_tools.psd.base import ShortIntegerElement
from psd_tools.psd.descriptor import Descriptor, DescriptorBlock, Double, String, UnitFloat
from psd_tools.terminology import Unit


def body(element):
    buf = io.BytesIO()
    element.write(buf)
    return buf.getvalue().hex()


def short(v):
    return v & 0xFFFF


# Photoshop names its descriptor objects with one zero unit (psd-tools
# writes none for an empty name).
PS_EMPTY_NAME = '\x00'

blocks = []

records = [LevelRecord(10, 240, 5, 250, 150)] + [LevelRecord(0, 255, 0, 255, 100) for _ in range(28)]
blocks.append(('levl', body(Levels(version=2, items=records))))

blocks.append(('brit', body(BrightnessContrast(150, short(-20), 127, 0))))
blocks.append(('post', body(ShortIntegerElement(1))))
blocks.append(('thrs', body(ShortIntegerElement(0x0180))))
blocks.append(('blnc', body(ColorBalance((10, -20, 30), (0, 5, -5), (-150, 0, 99), 1))))

# Monochrome 1: the other three mixes (different on purpose) follow as
# plain shorts.
others = b''.join(v.to_bytes(2, 'big', signed=True) for v in (1, 2, 3, 4, 5) * 3)
blocks.append(('mixr', body(ChannelMixer(1, 1, [50, 30, 20, 0, 10], others))))

plates = [(i, -i, 2 * i, 0) for i in range(10)]
blocks.append(('selc', body(SelectiveColor(1, 1, plates))))

ranges = [[(315, 345, 15, 45), (0, 0, 0)], [(15, 45, 75, 105), (10, 0, 0)], [(75, 105, 135, 165), (0, 0, 0)],
          [(135, 165, 195, 225), (0, 0, 0)], [(195, 225, 255, 285), (0, 0, 0)], [(255, 285, 315, 345), (0, 0, 0)]]
blocks.append(('hue2', body(HueSaturation(2, 0, (0, 25, 0), (60, 150, -5), ranges))))

blocks.append(('phfl', body(PhotoFilter(version=3, xyz=(74565, 2, 3), density=40, luminosity=1))))

colour = Descriptor(name=PS_EMPTY_NAME, classID=b'RGBC')
colour[b'Rd  '] = Double(255.0)
colour[b'Grn '] = Double(128.0)
colour[b'Bl  '] = Double(0.0)
solid = DescriptorBlock(name=PS_EMPTY_NAME, classID=b'null')
solid[b'Clr '] = colour
blocks.append(('SoCo', body(solid)))

pattern = Descriptor(name=PS_EMPTY_NAME, classID=b'Ptrn')
pattern[b'Nm  '] = String('Dots')
pattern[b'Idnt'] = String('abc-123')
fill = DescriptorBlock(name=PS_EMPTY_NAME, classID=b'null')
fill[b'Scl '] = UnitFloat(unit=Unit.Percent, value=50.0)
fill[b'Ptrn'] = pattern
blocks.append(('PtFl', body(fill)))

gradient = GradientMap(version=1, is_reversed=0, is_dithered=0, name='G', method=b'Gcls',
                       color_stops=[ColorStop(0, 50, 0, (65535, 0, 0, 0)), ColorStop(4096, 25, 0, (0, 0, 65535, 0))],
                       transparency_stops=[TransparencyStop(0, 50, 100), TransparencyStop(4096, 50, 80)],
                       expansion=2, interpolation=4096, length=32, mode=0, random_seed=0, show_transparency=0,
                       use_vector_color=0, roughness=0, color_model=0, minimum_color=(0, 0, 0, 0),
                       maximum_color=(0, 0, 0, 0))
blocks.append(('grdm', body(gradient)))

# Curves of channels 0 and 1, points as (output, input).
curves = Curves(is_map=False, version=1, count_map=0b11,
                data=[[(0, 0), (100, 180), (255, 255)], [(0, 10), (255, 255)]])
blocks.append(('curv', body(curves)))

for key, hexbody in blocks:
    print(key, hexbody)
