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
import errno
import json
import math
import os
import stat
import sys

from sample_file import (DATATYPES, program_name, run, sample_count, signals_held, write_all,
                         write_interleaved)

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


def existing(path):
    """The status of the file at path (through a symbolic link), or None
    where there is none."""
    try:
        return os.stat(path)
    except FileNotFoundError:
        return None


def refuse_shared_outputs(source, data_path, meta_path):
    """Raises ValueError when either output is the input file (by name,
    hard link or symbolic link) or the two outputs are one file, and
    OSError for an output that is a directory, before anything is written
    (a rename that failed after the other had been made would leave a
    recording half new)."""
    input_status = os.fstat(source.fileno())
    data_status = existing(data_path)
    meta_status = existing(meta_path)
    for path, status in ((data_path, data_status), (meta_path, meta_status)):
        if status is not None and os.path.samestat(status, input_status):
            raise ValueError(f"{path}: the output is the input file itself")
        if status is not None and stat.S_ISDIR(status.st_mode):
            raise OSError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    if data_status is not None and meta_status is not None \
            and os.path.samestat(data_status, meta_status):
        raise ValueError(f"{meta_path}: the output is the same file as {data_path}")


def create_beside(path, temporaries):
    """Creates a new, empty file under a hidden name of its own in path's
    directory and adds that name to temporaries; returns its descriptor."""
    while True:
        temporary = os.path.join(os.path.dirname(path), f".to_sigmf-{os.urandom(6).hex()}")
        with signals_held():
            try:
                descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            except FileExistsError:
                continue
            temporaries.append(temporary)
            return descriptor


def write_recording(input_path, name, datatype, rate, description):
    """Writes NAME.sigmf-data and NAME.sigmf-meta from the planar input.
    Both are written to new files beside them and renamed into place, the
    data first, only once both are complete: a failure or a stop leaves the
    old pair as it was and no temporary behind, and a reader that finds a
    metadata file finds its data beside it."""
    data_path, meta_path = name + ".sigmf-data", name + ".sigmf-meta"
    text = json.dumps(metadata(datatype, rate, description), indent=2, allow_nan=False) + "\n"
    with open(input_path, "rb", buffering=0) as source:
        samples = sample_count(source)
        refuse_shared_outputs(source, data_path, meta_path)
        temporaries = []
        try:
            with open(create_beside(data_path, temporaries), "wb", buffering=0) as data:
                write_interleaved(source, samples, data, datatype, data_path)
            with open(create_beside(meta_path, temporaries), "wb", buffering=0) as meta:
                write_all(meta, text.encode("utf-8"), meta_path)
            with signals_held():
                os.rename(temporaries[0], data_path)
                os.rename(temporaries[1], meta_path)
                temporaries.clear()
        finally:
            with signals_held():
                for temporary in temporaries:
                    try:
                        os.remove(temporary)
                    except FileNotFoundError:
                        pass


def main(arguments=None):
    parser = argparse.ArgumentParser(description="complex sample file to SigMF")
    parser.add_argument("input")
    parser.add_argument("name", help="recording name, without extension")
    parser.add_argument("--sample-rate", required=True, metavar="HZ",
                        help=f"samples per second, {RATE_RANGE}")
    parser.add_argument("--datatype", choices=sorted(DATATYPES, reverse=True), default="cf64_le")
    parser.add_argument("--description", default="")
    arguments = parser.parse_args(arguments)
    rate = sample_rate(arguments.sample_rate)
    if rate is None:
        sys.exit(f"{program_name()}: sample rate {arguments.sample_rate} is not a number"
                 f" {RATE_RANGE}")
    write_recording(arguments.input, arguments.name, arguments.datatype, rate,
                    arguments.description)


if __name__ == "__main__":
    run(main)
