# Reference for the file preview reader: decodes a Photoshop document's
# composite with psd-tools and point-samples it into 128 x 128 by the
# reader's rule, written out as the interleaved bytes of the preview image
# (colour components then alpha; CMYK as ink, 255 = full ink).  A document
# whose layer count is negative keeps its composite's transparency in the
# first channel after the colour channels; others are opaque where the image
# lies.  A bitmap document gives one index per pixel: 0 black, 1 white.
#
#   file_preview_reference.py DOCUMENT.psd OUT.bin
#
# An indexed document's 768-byte palette follows the image.
import sys

import numpy as np
from psd_tools.psd import PSD

P = 128


def main():
    path, out = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        psd = PSD.read(f)
    h = psd.header
    W, H, depth = h.width, h.height, h.depth
    mode = int(h.color_mode)
    primary = {0: 1, 1: 1, 2: 1, 3: 3, 4: 4}[mode]
    channels = psd.image_data.get_data(h)

    def plane(c):
        if depth == 1:
            # Set bits are black: index 0 of the (black, white) palette.
            bits = np.unpackbits(np.frombuffer(channels[c], dtype=np.uint8).reshape(H, -1), axis=1)[:, :W]
            return (1 - bits).astype(np.uint8)
        if depth == 16:
            return (np.frombuffer(channels[c], dtype=">u2").reshape(H, W) >> 8).astype(np.uint8)
        return np.frombuffer(channels[c], dtype=np.uint8).reshape(H, W)

    info = psd.layer_and_mask_information.layer_info
    merged = info is not None and info.layer_count < 0 and h.channels > primary
    planes = [plane(c) for c in range(primary + (1 if merged else 0))]
    buf = np.zeros((primary + 1, P, P), np.uint8)
    if W > H:
        scale = P / W
        rows = max(1, min(P, H * P // W))
        first, last = (P - rows) // 2, (P - rows) // 2 + rows
        fc, lc = 0, P
    else:
        scale = P / H
        first, last = 0, P
        cols = max(1, min(P, W * P // H))
        fc, lc = (P - cols) // 2, (P - cols) // 2 + cols
    step = int(scale * 65536)
    colmap = fc + ((np.arange(W, dtype=np.int64) * step + 32768) >> 16)
    # Later file columns overwrite earlier ones: each preview column takes
    # the last file column that lands on it (colmap never decreases).
    dest = np.unique(colmap[colmap < lc])
    src = np.searchsorted(colmap, dest, side="right") - 1
    for r in range(first, last):
        fr = min(int(np.floor((r - first) / scale)), H - 1)
        for c in range(len(planes)):
            buf[c, r, dest] = planes[c][fr, src]
        if not merged:
            buf[primary, r, fc:lc] = 255
    if mode == 0:
        buf = buf[:1]  # a bitmap image has no alpha
    image = buf.transpose(1, 2, 0).copy()
    if mode == 4:
        image[:, :, :4] = 255 - image[:, :, :4]
    with open(out, "wb") as f:
        f.write(image.tobytes())
        if mode == 2:
            # The palette follows: 768 bytes, red, green and blue planes.
            f.write(bytes(psd.color_mode_data.value).ljust(768, b"\0")[:768])


main()
