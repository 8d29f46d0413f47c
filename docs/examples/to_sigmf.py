#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a complex sample file to a SigMF recording: NAME.sigmf-data
holds the samples interleaved, as cf64_le (every bit as in the file) or
cf32_le (each value rounded to the nearest float32, the type GNU Radio
reads), and NAME.sigmf-meta describes them. The file itself records
no sample rate, so it is given here.

    to_sigmf.py input.dat NAME --sample-rate HZ [--datatype cf64_le|cf32_le]
                [--description TEXT]
"""
import argparse
import json
import math
import sys

from sample_file import DATATYPES, convert, program_name, run

SIGMF_VERSION = "1.2.6"
# The range of core:sample_rate that the SigMF schema allows.
LOWEST_RATE = 1.0
HIGHEST_RATE = 1e12
RATE_RANGE = "from 1 to 1e12 samples per second"


def sample_rate(text):
    """The rate as a float, or None for text that is no number in range."""
    try:
        rate = float(text)
    except ValueError:
        return None
    return rate if math.isfinite(rate) and LOWEST_RATE <= rate <= HIGHEST_RATE else None


def metadata(datatype, rate, description):
    return {
        "global": {
            "core:datatype": datatype,
            "core:version": SIGMF_VERSION,
            "core:sample_rate": rate,
            "core:description": description,
        },
        "captures": [{"core:sample_start": 0}],
        "annotations": [],
    }


def main():
    parser = argparse.ArgumentParser(description="complex sample file to SigMF")
    parser.add_argument("input")
    parser.add_argument("name", help="recording name, without extension")
    parser.add_argument("--sample-rate", required=True, metavar="HZ",
                        help=f"samples per second, {RATE_RANGE}")
    parser.add_argument("--datatype", choices=sorted(DATATYPES, reverse=True), default="cf64_le")
    parser.add_argument("--description", default="")
    arguments = parser.parse_args()
    rate = sample_rate(arguments.sample_rate)
    if rate is None:
        sys.exit(f"{program_name()}: sample rate {arguments.sample_rate} is not a number"
                 f" {RATE_RANGE}")

    convert(arguments.input, arguments.name + ".sigmf-data", arguments.datatype)
    with open(arguments.name + ".sigmf-meta", "w", encoding="utf-8") as out:
        json.dump(metadata(arguments.datatype, rate, arguments.description), out, indent=2,
                  allow_nan=False)
        out.write("\n")


if __name__ == "__main__":
    run(main)
