#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a complex sample file to interleaved complex float32
(little-endian I, Q, I, Q, ...), the raw format most SDR tools read.

    to_cf32.py input.dat output.cf32
"""
import sys

from sample_file import interleave, read_planar, run


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: to_cf32.py input.dat output.cf32")
    real, imag = read_planar(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        interleave(real, imag, "f").tofile(out)


if __name__ == "__main__":
    run(main)
