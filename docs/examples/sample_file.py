# SPDX-License-Identifier: MIT
"""Reads a complex sample file: N little-endian binary64 real parts, then N
imaginary parts, no header (N = size / 16). Standard library only."""
import array
import os
import sys


def read_planar(path):
    """Returns (real, imag) as two array('d') of equal length."""
    size = os.path.getsize(path)
    if size % 16:
        raise ValueError(f"{path}: {size} bytes is not a whole number of complex samples")
    values = array.array("d")
    with open(path, "rb") as file:
        values.fromfile(file, size // 8)
    if sys.byteorder == "big":
        values.byteswap()
    half = len(values) // 2
    return values[:half], values[half:]


def interleave(real, imag, typecode):
    """real[0], imag[0], real[1], imag[1], ... as a little-endian array."""
    out = array.array(typecode, bytes(array.array(typecode).itemsize * 2 * len(real)))
    out[0::2] = array.array(typecode, real)
    out[1::2] = array.array(typecode, imag)
    if sys.byteorder == "big":
        out.byteswap()
    return out
