#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a complex sample file to a SigMF recording: NAME.sigmf-data
holds the samples as interleaved cf64_le, NAME.sigmf-meta describes them.
The file itself records no sample rate, so it is given here.

    to_sigmf.py input.dat NAME --sample-rate HZ [--description TEXT]
"""
import argparse
import json

from sample_file import interleave, read_planar, run


def main():
    parser = argparse.ArgumentParser(description="complex sample file to SigMF")
    parser.add_argument("input")
    parser.add_argument("name", help="recording name, without extension")
    parser.add_argument("--sample-rate", type=float, required=True, help="samples per second")
    parser.add_argument("--description", default="")
    arguments = parser.parse_args()
    if not arguments.sample_rate > 0:
        parser.error("--sample-rate must be positive")

    real, imag = read_planar(arguments.input)
    with open(arguments.name + ".sigmf-data", "wb") as data:
        interleave(real, imag, "d").tofile(data)
    meta = {
        "global": {
            "core:datatype": "cf64_le",
            "core:sample_rate": arguments.sample_rate,
            "core:version": "1.0.0",
            "core:num_channels": 1,
            "core:description": arguments.description,
        },
        "captures": [{"core:sample_start": 0}],
        "annotations": [],
    }
    with open(arguments.name + ".sigmf-meta", "w") as out:
        json.dump(meta, out, indent=2)
        out.write("\n")


if __name__ == "__main__":
    run(main)
