"""Reads a Photoshop pattern block ('Patt' data, after its length) with
psd-tools and prints each pattern: mode, size, name, id and the decoded
bytes of every written channel in hex, one line per item."""
import io
import sys

from psd_tools.psd.patterns import Patterns

data = open(sys.argv[1], 'rb').read()
for p in Patterns.read(io.BytesIO(data)):
    print('pattern', int(p.image_mode), p.point[0], p.point[1], p.name, p.pattern_id)
    for i, c in enumerate(p.data.channels):
        if c.is_written and c.depth is not None:
            print('channel', i, c.get_data().hex())
