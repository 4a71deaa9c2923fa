#!/usr/bin/env python3
# An outside reader and writer of AppleDouble companions (RFC 1740) and of
# classic resource files, written from the published layouts with struct
# alone, so that the tests judge the File and Resource Manager stand-ins
# with code that shares nothing with them.
#
#   forks.py read <companion>           the companion as JSON: its filler,
#                                       entries (id, offset, length), Finder
#                                       information, resource fork bytes and
#                                       the resources that fork holds
#   forks.py rsrc <file>                the resources of a resource file
#   forks.py make <companion> <spec>    writes a companion from a JSON spec:
#                                       {"filler": hex, "entries": [{"id": n,
#                                       "hex": bytes} | {"id": 9, "finder":
#                                       {...}, "size": n} | {"id": 2,
#                                       "resources": [...]}, ...]} laid out
#                                       in the order given, each entry's data
#                                       after the previous one's
#   forks.py build-rsrc <file> <json>   writes a resource file of the
#                                       resources [{"type", "id", "name",
#                                       "attrs", "hex"}]
import json
import struct
import sys


def build_rsrc(resources):
    """A classic resource file: 256-byte header area, data, map."""
    data = b''
    offsets = []
    for r in resources:
        body = bytes.fromhex(r.get('hex', ''))
        offsets.append(len(data))
        data += struct.pack('>I', len(body)) + body
    types = []
    for r in resources:
        if r['type'] not in types:
            types.append(r['type'])
    names = b''
    type_list = struct.pack('>H', (len(types) - 1) & 0xFFFF)
    refs = b''
    ref_start = 2 + 8 * len(types)
    for t in types:
        members = [i for i, r in enumerate(resources) if r['type'] == t]
        type_list += t.encode('latin-1') + struct.pack('>HH', len(members) - 1, ref_start + len(refs))
        for i in members:
            r = resources[i]
            name_offset = 0xFFFF
            if r.get('name'):
                name_offset = len(names)
                n = r['name'].encode('latin-1')
                names += bytes([len(n)]) + n
            attrs = r.get('attrs', 0)
            refs += struct.pack('>hHI', r['id'], name_offset, (attrs << 24) | offsets[i]) + b'\0' * 4
    map_body = type_list + refs
    map_len = 28 + len(map_body) + len(names)
    data_offset = 256
    map_offset = data_offset + len(data)
    header = struct.pack('>IIII', data_offset, map_offset, len(data), map_len)
    resource_map = header + b'\0' * 6 + struct.pack('>HHH', 0, 28, 28 + len(map_body)) + map_body + names
    return header + b'\0' * (256 - 16) + data + resource_map


def read_rsrc(b):
    """The resources of a classic resource file as plain values."""
    data_offset, map_offset, data_len, map_len = struct.unpack_from('>IIII', b, 0)
    if map_offset + map_len > len(b) or data_offset + data_len > len(b):
        raise ValueError('header outside the file')
    m = b[map_offset:map_offset + map_len]
    attrs, type_off, name_off = struct.unpack_from('>HHH', m, 22)
    count = (struct.unpack_from('>H', m, type_off)[0] + 1) & 0xFFFF
    out = []
    for t in range(count):
        code, n, ref_off = struct.unpack_from('>4sHH', m, type_off + 2 + 8 * t)
        for k in range(n + 1):
            rid, noff, word = struct.unpack_from('>hHI', m, type_off + ref_off + 12 * k)
            at = data_offset + (word & 0xFFFFFF)
            size = struct.unpack_from('>I', b, at)[0]
            name = None
            if noff != 0xFFFF:
                length = m[name_off + noff]
                name = m[name_off + noff + 1:name_off + noff + 1 + length].decode('latin-1')
            out.append({'type': code.decode('latin-1'), 'id': rid, 'name': name, 'attrs': word >> 24,
                        'hex': b[at + 4:at + 4 + size].hex()})
    return {'attributes': attrs, 'resources': out}


def finder_fields(b):
    t, c, flags, v, h, folder = struct.unpack_from('>4s4sHhhh', b, 0)
    return {'type': t.decode('latin-1'), 'creator': c.decode('latin-1'), 'flags': flags, 'v': v, 'h': h,
            'folder': folder, 'hex': b.hex()}


def read_companion(path):
    b = open(path, 'rb').read()
    magic, version = struct.unpack_from('>II', b, 0)
    if magic != 0x00051607 or version != 0x00020000:
        raise ValueError('not an AppleDouble file of version 2')
    filler = b[8:24]
    n = struct.unpack_from('>H', b, 24)[0]
    entries = []
    out = {'size': len(b), 'filler': filler.hex(), 'entries': entries, 'finder': None, 'fork': None}
    for i in range(n):
        eid, off, length = struct.unpack_from('>III', b, 26 + 12 * i)
        if off + length > len(b):
            raise ValueError('entry outside the file')
        entries.append({'id': eid, 'offset': off, 'length': length, 'hex': b[off:off + length].hex()})
        if eid == 9:
            out['finder'] = finder_fields(b[off:off + 16])
        if eid == 2:
            fork = b[off:off + length]
            out['fork'] = fork.hex()
            out['resources'] = read_rsrc(fork) if len(fork) >= 16 else None
    return out


def make_companion(path, spec):
    entries = spec['entries']
    bodies = []
    for e in entries:
        if 'finder' in e:
            f = e['finder']
            body = struct.pack('>4s4sHhhh', f['type'].encode('latin-1'), f['creator'].encode('latin-1'),
                               f.get('flags', 0), f.get('v', 0), f.get('h', 0), f.get('folder', 0))
            body += bytes.fromhex(f.get('extra', ''))
            body = body.ljust(e.get('size', 32), b'\0')
        elif 'resources' in e:
            body = build_rsrc(e['resources'])
        else:
            body = bytes.fromhex(e.get('hex', ''))
        bodies.append(body)
    filler = bytes.fromhex(spec.get('filler', '00' * 16))
    table_end = 26 + 12 * len(entries)
    out = struct.pack('>II', 0x00051607, 0x00020000) + filler + struct.pack('>H', len(entries))
    offset = table_end
    for e, body in zip(entries, bodies):
        out += struct.pack('>III', e['id'], offset, len(body))
        offset += len(body)
    out += b''.join(bodies)
    open(path, 'wb').write(out)
    print(json.dumps({'size': len(out), 'bodies': [b.hex() for b in bodies]}))


def main():
    what = sys.argv[1]
    if what == 'read':
        print(json.dumps(read_companion(sys.argv[2])))
    elif what == 'rsrc':
        print(json.dumps(read_rsrc(open(sys.argv[2], 'rb').read())))
    elif what == 'make':
        make_companion(sys.argv[2], json.loads(sys.argv[3]))
    elif what == 'build-rsrc':
        b = build_rsrc(json.loads(sys.argv[3]))
        open(sys.argv[2], 'wb').write(b)
        print(json.dumps({'size': len(b)}))
    else:
        raise SystemExit('unknown command ' + what)


if __name__ == '__main__':
    main()
