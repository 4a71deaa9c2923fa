# Plain values of what python3-psd-tools reads, for the test scripts that
# print it as JSON: descriptors and lists become dicts and lists, typed
# values their value, keys and enumerators text.  The scripts find this
# module by putting tests/common on their path.


def name(v):
    if hasattr(v, 'value') and isinstance(getattr(v, 'value'), (bytes, str)):
        v = v.value
    if isinstance(v, bytes):
        return v.decode('latin-1')
    return str(v)


def plain(v):
    if hasattr(v, 'items') and callable(v.items):
        out = {name(k): plain(x) for k, x in v.items()}
        cls = getattr(v, 'classID', None)
        if cls is not None:
            out['__class__'] = name(cls)
        return out
    if hasattr(v, 'unit') and hasattr(v, 'value'):
        return {'unit': name(v.unit), 'value': float(v.value)}
    if hasattr(v, 'enum') and hasattr(v, 'typeID'):
        return {'type': name(v.typeID), 'enum': name(v.enum)}
    if isinstance(v, (list, tuple)) or (hasattr(v, '__iter__') and not isinstance(v, (str, bytes))
                                        and not hasattr(v, 'value')):
        return [plain(x) for x in v]
    if hasattr(v, 'value'):
        inner = v.value
        if isinstance(inner, (bool, int, float, str)):
            return inner
        return name(inner)
    return v if isinstance(v, (bool, int, float, str)) else name(v)
