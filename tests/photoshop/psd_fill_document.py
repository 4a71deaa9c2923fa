"""Photoshop documents with fill layers, made and read by python3-psd-tools.

  psd_fill_document.py make OUT.psd
      writes a 160 x 100 RGB document of three layers, as an editor stores
      fill layers: an image layer ("Image"), a gradient fill ("Dusk") and a
      solid-colour fill ("Teal").  Each fill layer covers the whole canvas
      with its rendered colour and transparency channels and carries a user
      mask of its own rectangle (10, 10, 90, 70 and 20, 30, 60, 90, top,
      left, bottom, right) and its settings block ('GdFl', the gradient of
      psd_descriptor.py, or 'SoCo').  Prints {"gradient": hex of the 'GdFl'
      body as stored}.
  psd_fill_document.py make-pattern OUT.psd
      writes a 40 x 30 RGB document of an image layer ("Image") and a
      pattern fill layer ("Dots") whose 'PtFl' settings psd-tools builds with
      its own defaults (class names of no units): pattern "Dots", id
      "abc-123", scale 250 %.  No pattern data: a layer is read by its
      settings.
  psd_fill_document.py read FILE
      reads a Photoshop document, or the layer block of a layered TIFF (tag
      37724), and prints as JSON per layer: its name, bounds, mask bounds,
      the keys of its tagged blocks, the 'GdFl' body (hex) and the 'SoCo'
      colour when it has them, and for every channel its id, the rectangle
      its data is decoded for, and the bytes decoded (hex).  A channel whose
      data does not fill its rectangle makes psd-tools raise, and so the
      script fail.  A gradient fill also gives "fill": what its settings
      say (angle, type, reverse, dither, align, scale in percent, the
      colour stops as [class, {component: value}, location, midpoint] and
      the opacity stops as [percent, location, midpoint]; items left out
      are null); a pattern fill gives "pattern": its name, id and scale.
      For a document, "kinds" lists each layer's kind as psd-tools'
      layer API names it ("gradientfill", "pixel" ...).
"""
import io
import json
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from psd_tools import PSDImage  # noqa: E402
from psd_tools.constants import BlendMode, ChannelID, ColorMode, Compression, Tag  # noqa: E402
from psd_tools.psd import PSD  # noqa: E402
from psd_tools.psd import descriptor as d  # noqa: E402
from psd_tools.psd.descriptor import DescriptorBlock  # noqa: E402
from psd_tools.psd.header import FileHeader  # noqa: E402
from psd_tools.psd.image_data import ImageData  # noqa: E402
from psd_tools.psd.layer_and_mask import (ChannelData, ChannelDataList, ChannelImageData,  # noqa: E402
                                          ChannelInfo, LayerAndMaskInformation, LayerInfo,
                                          LayerRecord, LayerRecords, MaskData)
from psd_tools.psd.tagged_blocks import TaggedBlock, TaggedBlocks  # noqa: E402
from psd_tools.terminology import Unit  # noqa: E402

import psd_descriptor  # noqa: E402

W, H = 160, 100


def plane(f):
    return bytes(f(x, y) & 0xFF for y in range(H) for x in range(W))


def channel(data, width, height):
    c = ChannelData(compression=Compression.RLE)
    c.set_data(data, width, height, 8)
    return c


def descriptor_block(root):
    return DescriptorBlock(version=16, name=root.name, classID=root.classID, items=[(k, root[k]) for k in root])


def fill_layer(name, planes, mask_rect, block_key, block):
    top, left, bottom, right = mask_rect
    # The mask has a rectangle of its own, and samples that differ by row
    # and column.
    mask = bytes((4 * x + 3 * y) & 0xFF for y in range(bottom - top) for x in range(right - left))
    ids = [ChannelID.TRANSPARENCY_MASK, ChannelID.CHANNEL_0, ChannelID.CHANNEL_1, ChannelID.CHANNEL_2,
           ChannelID.USER_LAYER_MASK]
    datas = [channel(plane(lambda x, y: 255), W, H)] + [channel(p, W, H) for p in planes] + \
        [channel(mask, right - left, bottom - top)]
    blocks = TaggedBlocks()
    blocks[block_key] = TaggedBlock(key=block_key, data=block)
    record = LayerRecord(top=0, left=0, bottom=H, right=W, name=name, tagged_blocks=blocks,
                         blend_mode=BlendMode.NORMAL,
                         mask_data=MaskData(top=top, left=left, bottom=bottom, right=right, background_color=0),
                         channel_info=[ChannelInfo(id=i, length=0) for i in ids])
    return record, datas


def make(out):
    image = [plane(lambda x, y: x + y), plane(lambda x, y: 2 * y), plane(lambda x, y: 255 - x)]
    records, channels = [], []
    ids = [ChannelID.TRANSPARENCY_MASK, ChannelID.CHANNEL_0, ChannelID.CHANNEL_1, ChannelID.CHANNEL_2]
    records.append(LayerRecord(top=0, left=0, bottom=H, right=W, name='Image', blend_mode=BlendMode.NORMAL,
                               channel_info=[ChannelInfo(id=i, length=0) for i in ids]))
    channels.append([channel(plane(lambda x, y: 255), W, H)] + [channel(p, W, H) for p in image])

    gradient = descriptor_block(psd_descriptor.gradient())
    rendered = [plane(lambda x, y: 255 - x), plane(lambda x, y: y), plane(lambda x, y: 64 + x // 2)]
    record, data = fill_layer('Dusk', rendered, (10, 10, 90, 70), Tag.GRADIENT_FILL_SETTING, gradient)
    records.append(record)
    channels.append(data)

    colour = d.Descriptor(classID=b'RGBC')
    colour[b'Rd  '] = d.Double(0.0)
    colour[b'Grn '] = d.Double(128.0)
    colour[b'Bl  '] = d.Double(128.0)
    solid = d.Descriptor(classID=b'null')
    solid[b'Clr '] = colour
    record, data = fill_layer('Teal', [plane(lambda x, y: 0), plane(lambda x, y: 128), plane(lambda x, y: 128)],
                              (20, 30, 60, 90), Tag.SOLID_COLOR_SHEET_SETTING, descriptor_block(solid))
    records.append(record)
    channels.append(data)

    info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                     channel_image_data=ChannelImageData([ChannelDataList(c) for c in channels]))
    header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
    composite = ImageData(compression=Compression.RLE)
    composite.set_data(image, header)
    psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
              image_data=composite)
    with open(out, 'wb') as f:
        psd.write(f)
    # What psd-tools stores for the gradient's settings, read back.
    with open(out, 'rb') as f:
        back = PSD.read(f)
    raw = back.layer_and_mask_information.layer_info.layer_records[1].tagged_blocks[Tag.GRADIENT_FILL_SETTING]
    buffer = io.BytesIO()
    raw.data.write(buffer, padding=4)
    print(json.dumps({'gradient': buffer.getvalue().hex()}))


def key_text(k):
    k = getattr(k, 'value', k)
    return k.decode('latin-1') if isinstance(k, bytes) else str(k)


def number(v):
    return float(v.value) if hasattr(v, 'value') else float(v)


def gradient_settings(root):
    """What a gradient fill's descriptor says, as psd-tools reads it."""
    def flag(key):
        return None if key not in root else bool(root[key].value)
    fill = {
        'angle': None if b'Angl' not in root else number(root[b'Angl']),
        'type': None if b'Type' not in root else key_text(root[b'Type'].enum),
        'reverse': flag(b'Rvrs'), 'dither': flag(b'Dthr'), 'align': flag(b'Algn'),
        'scale': None if b'Scl ' not in root else number(root[b'Scl ']),
        'colours': None, 'opacities': None,
    }
    grad = root.get(b'Grad')
    if grad is not None:
        if b'Clrs' in grad:
            fill['colours'] = []
            for stop in grad[b'Clrs']:
                colour = stop[b'Clr ']
                values = {key_text(k): number(colour[k]) for k in colour
                          if hasattr(colour[k], 'value') and isinstance(colour[k].value, (int, float))}
                fill['colours'].append([key_text(colour.classID), values, int(stop[b'Lctn']), int(stop[b'Mdpn'])])
        if b'Trns' in grad:
            fill['opacities'] = [[number(t[b'Opct']), int(t[b'Lctn']), int(t[b'Mdpn'])] for t in grad[b'Trns']]
    return fill


def make_pattern(out):
    width, height = 40, 30
    pattern = d.Descriptor(classID=b'Ptrn')
    pattern[b'Nm  '] = d.String('Dots')
    pattern[b'Idnt'] = d.String('abc-123')
    root = d.Descriptor(classID=b'null')
    root[b'Scl '] = d.UnitFloat(250.0, Unit.Percent)
    root[b'Ptrn'] = pattern
    blocks = TaggedBlocks()
    blocks[Tag.PATTERN_FILL_SETTING] = TaggedBlock(key=Tag.PATTERN_FILL_SETTING, data=descriptor_block(root))
    ids = [ChannelID.TRANSPARENCY_MASK, ChannelID.CHANNEL_0, ChannelID.CHANNEL_1, ChannelID.CHANNEL_2]
    record = LayerRecord(top=0, left=0, bottom=height, right=width, name='Dots', tagged_blocks=blocks,
                         blend_mode=BlendMode.NORMAL, channel_info=[ChannelInfo(id=i, length=0) for i in ids])
    flat = bytes(width * height)
    opaque = channel(bytes([255]) * (width * height), width, height)
    image = LayerRecord(top=0, left=0, bottom=height, right=width, name='Image', blend_mode=BlendMode.NORMAL,
                        channel_info=[ChannelInfo(id=i, length=0) for i in ids])
    shades = [bytes((x * 6 + c * 40) & 0xFF for y in range(height) for x in range(width)) for c in range(3)]
    images = [opaque] + [channel(p, width, height) for p in shades]
    datas = [opaque] + [channel(flat, width, height)] * 3
    info = LayerInfo(layer_count=2, layer_records=LayerRecords([image, record]),
                     channel_image_data=ChannelImageData([ChannelDataList(images), ChannelDataList(datas)]))
    header = FileHeader(channels=3, height=height, width=width, depth=8, color_mode=ColorMode.RGB)
    composite = ImageData(compression=Compression.RLE)
    composite.set_data([flat, flat, flat], header)
    psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
              image_data=composite)
    with open(out, 'wb') as f:
        psd.write(f)


def layer_info_of(path):
    data = open(path, 'rb').read()
    if data[:4] == b'8BPS':
        return PSD.read(io.BytesIO(data)).layer_and_mask_information.layer_info
    # A layered TIFF: the layer block of tag 37724.
    order = '>' if data[:2] == b'MM' else '<'
    (ifd,) = struct.unpack(order + 'I', data[4:8])
    (count,) = struct.unpack(order + 'H', data[ifd:ifd + 2])
    for i in range(count):
        e = ifd + 2 + 12 * i
        tag, kind, n = struct.unpack(order + 'HHI', data[e:e + 8])
        if tag == 37724:
            (offset,) = struct.unpack(order + 'I', data[e + 8:e + 12])
            block = data[offset:offset + n]
            assert block[:36] == b'Adobe Photoshop Document Data Block\0', block[:36]
            assert block[36:44] == b'8BIMLayr', block[36:44]
            (length,) = struct.unpack('>I', block[44:48])
            return LayerInfo._read_body(io.BytesIO(block[48:48 + length]), 'macroman', 1)
    raise SystemExit('no layer block')


def read(path):
    info = layer_info_of(path)
    layers = []
    for record, datas in zip(info.layer_records, info.channel_image_data):
        m = record.mask_data
        layer = {
            'name': record.name,
            'bounds': [record.top, record.left, record.bottom, record.right],
            'mask': None if m is None else [m.top, m.left, m.bottom, m.right],
            'blocks': [k.value.decode('latin-1') if hasattr(k, 'value') else str(k) for k in record.tagged_blocks.keys()],
            'channels': [],
        }
        blocks = record.tagged_blocks
        if Tag.GRADIENT_FILL_SETTING in blocks:
            buffer = io.BytesIO()
            blocks[Tag.GRADIENT_FILL_SETTING].data.write(buffer, padding=4)
            layer['gradient'] = buffer.getvalue().hex()
        if Tag.GRADIENT_FILL_SETTING in blocks:
            layer['fill'] = gradient_settings(blocks.get_data(Tag.GRADIENT_FILL_SETTING))
        if Tag.PATTERN_FILL_SETTING in blocks:
            fill = blocks.get_data(Tag.PATTERN_FILL_SETTING)
            pattern = fill.get(b'Ptrn')
            layer['pattern'] = {
                'name': None if pattern is None or b'Nm  ' not in pattern else pattern[b'Nm  '].value.rstrip('\0'),
                'id': None if pattern is None or b'Idnt' not in pattern else pattern[b'Idnt'].value.rstrip('\0'),
                'scale': None if b'Scl ' not in fill else float(fill[b'Scl ']),
            }
        if Tag.SOLID_COLOR_SHEET_SETTING in blocks:
            c = blocks.get_data(Tag.SOLID_COLOR_SHEET_SETTING)[b'Clr ']
            layer['solid'] = [float(c[b'Rd  ']), float(c[b'Grn ']), float(c[b'Bl  '])]
        for ci, data in zip(record.channel_info, datas):
            cid = int(ci.id.value) if hasattr(ci.id, 'value') else int(ci.id)
            if cid == -2 and m is not None:
                rect = [m.top, m.left, m.bottom, m.right]
            else:
                rect = layer['bounds']
            w, h = rect[3] - rect[1], rect[2] - rect[0]
            layer['channels'].append({'id': cid, 'rect': rect, 'data': data.get_data(w, h, 8, 1).hex()})
        layers.append(layer)
    out = {'layers': layers}
    if open(path, 'rb').read(4) == b'8BPS':
        out['kinds'] = [layer.kind for layer in PSDImage.open(path)]
    print(json.dumps(out))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    elif sys.argv[1] == 'make-pattern':
        make_pattern(sys.argv[2])
    else:
        read(sys.argv[2])
