"""A Photoshop document whose layers and masks reach beyond its canvas, made
by python3-psd-tools.

  psd_beyond_canvas.py make OUT.psd
      writes a 64 x 48 RGB document of six layers, bottom first:
        "larger"   (-5, -6, 53, 70): larger than the canvas on every side,
                   with a transparency channel;
        "inside"   (5, 6, 20, 30): wholly inside, with a transparency channel;
        "above"    (-7, -9, 15, 20): above and left of the canvas, with a
                   transparency channel and a mask (-4, -12, 10, 8);
        "below"    (30, 50, 60, 80): below and right, with a transparency
                   channel and a mask (35, 55, 55, 75);
        "outside"  (60, 70, 70, 90): wholly beyond the canvas, with a
                   transparency channel;
        "opaque"   (10, 40, 58, 70): no transparency channel, a mask
                   (-3, 30, 20, 66).
      (Rectangles as top, left, bottom, right.)  Every sample differs by
      layer, channel, row and column.
  psd_beyond_canvas.py read FILE
      as `psd_fill_document.py read`: per layer its bounds, mask bounds and
      every channel's id, rectangle and bytes as psd-tools decodes them.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from psd_tools.constants import BlendMode, ChannelID, ColorMode, Compression  # noqa: E402
from psd_tools.psd import PSD  # noqa: E402
from psd_tools.psd.header import FileHeader  # noqa: E402
from psd_tools.psd.image_data import ImageData  # noqa: E402
from psd_tools.psd.layer_and_mask import (ChannelDataList, ChannelImageData, ChannelInfo,  # noqa: E402
                                          LayerAndMaskInformation, LayerInfo, LayerRecord, LayerRecords,
                                          MaskData)

import psd_fill_document  # noqa: E402

W, H = 64, 48

LAYERS = [
    ('larger', (-5, -6, 53, 70), True, None),
    ('inside', (5, 6, 20, 30), True, None),
    ('above', (-7, -9, 15, 20), True, (-4, -12, 10, 8)),
    ('below', (30, 50, 60, 80), True, (35, 55, 55, 75)),
    ('outside', (60, 70, 70, 90), True, None),
    ('opaque', (10, 40, 58, 70), False, (-3, 30, 20, 66)),
]


def samples(n, c, rect):
    top, left, bottom, right = rect
    return bytes((37 * n + 61 * c + 5 * y + 3 * x + (x * y) // 7) & 0xFF
                 for y in range(bottom - top) for x in range(right - left))


def channel(data, rect):
    return psd_fill_document.channel(data, rect[3] - rect[1], rect[2] - rect[0])


def make(out):
    records, channels = [], []
    for n, (name, rect, matte, mask) in enumerate(LAYERS):
        ids = ([ChannelID.TRANSPARENCY_MASK] if matte else []) + \
            [ChannelID.CHANNEL_0, ChannelID.CHANNEL_1, ChannelID.CHANNEL_2] + \
            ([ChannelID.USER_LAYER_MASK] if mask else [])
        datas = []
        for cid in ids:
            value = int(cid.value)
            datas.append(channel(samples(n, value + 2, mask if value == -2 else rect),
                                 mask if value == -2 else rect))
        top, left, bottom, right = rect
        mask_data = None
        if mask:
            mask_data = MaskData(top=mask[0], left=mask[1], bottom=mask[2], right=mask[3], background_color=0)
        records.append(LayerRecord(top=top, left=left, bottom=bottom, right=right, name=name,
                                   blend_mode=BlendMode.NORMAL, mask_data=mask_data,
                                   channel_info=[ChannelInfo(id=i, length=0) for i in ids]))
        channels.append(datas)
    info = LayerInfo(layer_count=len(records), layer_records=LayerRecords(records),
                     channel_image_data=ChannelImageData([ChannelDataList(c) for c in channels]))
    header = FileHeader(channels=3, height=H, width=W, depth=8, color_mode=ColorMode.RGB)
    flat = bytes(W * H)
    composite = ImageData(compression=Compression.RLE)
    composite.set_data([flat, flat, flat], header)
    psd = PSD(header=header, layer_and_mask_information=LayerAndMaskInformation(layer_info=info),
              image_data=composite)
    with open(out, 'wb') as f:
        psd.write(f)


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        psd_fill_document.read(sys.argv[2])
