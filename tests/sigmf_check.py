#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the SigMF recordings mksignal writes against the rules of the
SigMF core: the metadata is UTF-8 JSON with a global object holding a known
datatype and a version X.Y.Z, a sample rate from 1 to 1e12 where there is one, a
captures array sorted by sample_start, an annotations array, only core keys
the core defines, and a data file of whole samples of the datatype.

    sigmf_check.py MKSIGNAL
"""
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path

GLOBAL_KEYS = {
    "core:datatype", "core:sample_rate", "core:version", "core:num_channels", "core:sha512",
    "core:offset", "core:description", "core:author", "core:meta_doi", "core:data_doi",
    "core:recorder", "core:license", "core:hw", "core:dataset", "core:trailing_bytes",
    "core:metadata_only", "core:geolocation", "core:extensions", "core:collection",
}
CAPTURE_KEYS = {"core:sample_start", "core:global_index", "core:header_bytes",
                "core:frequency", "core:datetime"}
DATATYPE = re.compile(r"^(?P<complex>[cr])(?P<kind>f32|f64|i32|i16|u32|u16|i8|u8)(_le|_be)?$")

RUNS = [
    (["tone", "-n", "1000", "-f", "1k", "-r", "48k", "-F", "cf32"], 1000, 48000.0),
    (["tone", "-n", "5", "-f", "1", "-r", "1.3"], 5, 1.3),
    (["tone", "-n", "5", "-f", "1", "-r", "1000G"], 5, 1e12),
    (["pulse", "-n", "64", "-w", "1u", "-t", "100n", "-F", "cs16"], 64, 1e7),
    (["pulse", "-n", "0", "-w", "1", "-t", "1", "-F", "cf64"], 0, 1.0),
]


def fail(name, text):
    sys.exit(f"{name}: {text}")


def check_recording(name, meta_path, data_path, samples, rate):
    text = meta_path.read_bytes().decode("utf-8")
    meta = json.loads(text)
    if set(meta) != {"global", "captures", "annotations"}:
        fail(name, f"top-level keys {sorted(meta)}")
    top = meta["global"]
    unknown = {key for key in top if key.startswith("core:")} - GLOBAL_KEYS
    if unknown:
        fail(name, f"unknown core keys {sorted(unknown)}")
    match = DATATYPE.match(top.get("core:datatype", ""))
    if not match:
        fail(name, f"datatype {top.get('core:datatype')!r}")
    if not re.fullmatch(r"\d+\.\d+\.\d+", top.get("core:version", "")):
        fail(name, f"version {top.get('core:version')!r}")
    if "core:sample_rate" in top:
        value = top["core:sample_rate"]
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not 1 <= value <= 1e12:
            fail(name, f"sample rate {value!r}")
        if value != rate:
            fail(name, f"sample rate {value!r}, expected {rate!r}")
    captures = meta["captures"]
    if not isinstance(captures, list) or not captures:
        fail(name, "no captures")
    starts = [capture.get("core:sample_start") for capture in captures]
    if any(not isinstance(start, int) or start < 0 for start in starts) or starts != sorted(starts):
        fail(name, f"capture starts {starts}")
    for capture in captures:
        if set(k for k in capture if k.startswith("core:")) - CAPTURE_KEYS:
            fail(name, f"capture keys {sorted(capture)}")
    if not isinstance(meta["annotations"], list):
        fail(name, "annotations is no array")
    width = int(re.sub(r"\D", "", match["kind"])) // 8
    sample_bytes = width * (2 if match["complex"] == "c" else 1)
    if data_path.stat().st_size != samples * sample_bytes:
        fail(name, f"data size {data_path.stat().st_size}, expected {samples * sample_bytes}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sigmf_check.py MKSIGNAL")
    with tempfile.TemporaryDirectory() as directory:
        for arguments, samples, rate in RUNS:
            name = " ".join(arguments)
            base = Path(directory, "recording")
            subprocess.run([sys.argv[1], *arguments, "--sigmf", "-o", str(base)], check=True)
            check_recording(name, base.with_suffix(".sigmf-meta"),
                            base.with_suffix(".sigmf-data"), samples, rate)
    print(f"{len(RUNS)} recordings follow the SigMF core")


if __name__ == "__main__":
    main()
