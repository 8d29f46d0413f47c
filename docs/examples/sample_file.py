# SPDX-License-Identifier: MIT
"""Reads a complex sample file: N little-endian binary64 real parts, then N
imaginary parts, no header (N = size / 16). Standard library only.

A model of the arithmetic that is to match the files bit for bit must use
the C library's sine and cosine, as Python's math.sin and math.cos do;
numpy's np.sin and np.cos are its own on some CPUs (AVX-512) and differ in
the last bit for many values."""
import array
import os
import sys


def read_planar(path):
    """Returns (real, imag) as two array('d') of equal length. Raises
    ValueError for a size that is no whole number of samples."""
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


def run(main):
    """Runs a converter's main, turning a file that cannot be read or
    written into one line on standard error and status 1."""
    try:
        main()
    except (OSError, ValueError) as error:
        sys.exit(f"{os.path.basename(sys.argv[0])}: {error}")
