#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a complex sample file to interleaved complex float32
(little-endian I, Q, I, Q, ...), the raw format most SDR tools read, each
value rounded to the nearest float32. Streams the file, so memory stays
small whatever its size.

    to_cf32.py input.dat output.cf32
"""
import sys

from sample_file import convert, run


def main(arguments=None):
    arguments = sys.argv[1:] if arguments is None else arguments
    if len(arguments) != 2:
        sys.exit("usage: to_cf32.py input.dat output.cf32")
    convert(arguments[0], arguments[1], "cf32_le")


if __name__ == "__main__":
    run(main)
