#!/usr/bin/python3
"""Where two NWB files differ, beyond what is fresh in every file (the identifier, the moment
written, the object ids): every object, attribute, dtype, shape and value, a reference by the
name of what it points to, NaN equal to NaN.

Usage: nwbsame.py A.nwb B.nwb   prints each difference; exit 0 when there is none, 1 else.
"""
import sys

import h5py
import numpy as np

# Differ between any two files: a fresh identifier, the moment written, fresh object ids.
FRESH = {"/identifier", "/file_create_date"}


def _value(f, v):
    if isinstance(v, h5py.Reference):
        return f[v].name
    if isinstance(v, np.ndarray) and v.dtype == object:
        return [_value(f, x) for x in v.ravel()]
    return v


def differences(a, b):
    """Where two NWB files differ, beyond what is fresh in every file."""
    out = []
    with h5py.File(a, "r") as fa, h5py.File(b, "r") as fb:
        names = []
        fa.visit(names.append)
        other = []
        fb.visit(other.append)
        if sorted(names) != sorted(other):
            return [f"objects: {sorted(set(names) ^ set(other))}"]
        for name in [""] + names:
            x, y = fa["/" + name], fb["/" + name]
            if set(x.attrs) != set(y.attrs):
                out.append(f"/{name}: attributes {sorted(x.attrs)} and {sorted(y.attrs)}")
            for key in x.attrs:
                if key != "object_id" and not np.array_equal(
                    np.asarray(_value(fa, x.attrs[key]), dtype=object), np.asarray(_value(fb, y.attrs[key]), dtype=object)
                ):
                    out.append(f"/{name}@{key}")
            if isinstance(x, h5py.Dataset) and "/" + name not in FRESH:
                if x.dtype != y.dtype or x.shape != y.shape:
                    out.append(f"/{name}: {x.dtype}{x.shape} and {y.dtype}{y.shape}")
                elif x.dtype.kind == "f":
                    if not np.array_equal(x[()], y[()], equal_nan=True):
                        out.append(f"/{name}")
                elif not np.array_equal(np.asarray(x[()]), np.asarray(y[()])):
                    out.append(f"/{name}")
    return out



if __name__ == "__main__":
    found = differences(sys.argv[1], sys.argv[2])
    for d in found:
        print(d)
    sys.exit(1 if found else 0)
