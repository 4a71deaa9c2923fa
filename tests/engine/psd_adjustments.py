"""Reads a run of Photoshop additional-information blocks ('8BIM', key,
length, body) with psd-tools and prints what it decoded, one line per value:
"<key> <field> <value>"."""
import sys

from psd_tools.psd.tagged_blocks import TaggedBlock


def name_of(k):
    k = getattr(k, 'value', k)
    return k.decode('latin-1') if isinstance(k, bytes) else str(k)


def flatten(desc, prefix):
    for k, v in desc.items():
        path = prefix + '/' + name_of(k).strip()
        if hasattr(v, 'items'):
            yield from flatten(v, path)
        else:
            value = getattr(v, 'value', v)
            if isinstance(value, str):
                value = value.rstrip('\x00')
            yield path, value


with open(sys.argv[1], 'rb') as fp:
    size = len(fp.read())
    fp.seek(0)
    while fp.tell() < size:
        block = TaggedBlock.read(fp)
        key = name_of(block.key)
        d = block.data
        out = []
        if key == 'levl':
            out.append(('version', d.version))
            for i in (0, 1, 26, 28):
                r = d[i]
                out.append(('record%d' % i, '%d %d %d %d %d' % (r.input_floor, r.input_ceiling, r.output_floor,
                                                               r.output_ceiling, r.gamma)))
        elif key == 'curv':
            out.append(('count', d.count_map))
            for i, points in enumerate(d.data):
                out.append(('curve%d' % i, ' '.join('%d,%d' % tuple(p) for p in points)))
        elif key == 'brit':
            out += [('brightness', d.brightness), ('contrast', d.contrast), ('mean', d.mean), ('lab', d.lab_only)]
        elif key == 'blnc':
            out += [('shadows', ' '.join(map(str, d.shadows))), ('midtones', ' '.join(map(str, d.midtones))),
                    ('highlights', ' '.join(map(str, d.highlights))), ('luminosity', int(d.luminosity))]
        elif key == 'hue2':
            out += [('version', d.version), ('enable', d.enable), ('colorization', ' '.join(map(str, d.colorization))),
                    ('master', ' '.join(map(str, d.master)))]
            for i, item in enumerate(d.items):
                out.append(('range%d' % i, ' '.join(map(str, list(item[0]) + list(item[1])))))
        elif key == 'mixr':
            out += [('version', d.version), ('monochrome', d.monochrome), ('red', ' '.join(map(str, d.data))),
                    ('rest', len(d.unknown))]
        elif key == 'selc':
            out += [('version', d.version), ('method', d.method)]
            for i, plate in enumerate(d.data):
                out.append(('plate%d' % i, ' '.join(map(str, plate))))
        elif key in ('thrs', 'post'):
            out.append(('value', d.value))
        elif key == 'nvrt':
            out.append(('empty', 1))
        elif key in ('SoCo', 'PtFl'):
            out.append(('version', d.version))
            out += list(flatten(d, ''))
        elif key == 'phfl':
            out += [('version', d.version), ('xyz', ' '.join(map(str, d.xyz))), ('density', d.density),
                    ('luminosity', d.luminosity)]
        for field, value in out:
            print(key, field, value)
