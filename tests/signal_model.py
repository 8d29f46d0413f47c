#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Expected bytes of mksignal's signals from their stated arithmetic.

An independent model: every sample is computed here from the formulas of
mksignal(1) with Python's binary64 floats, math.sin, math.cos and
math.floor; ideal times are exact rationals rounded once. The bytes of each
case are compared with mksignal's output at one thread and at several.

Usage: signal_model.py MKSIGNAL
"""

import json
import math
import os
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

TWO_PI = float.fromhex("0x1.921fb54442d18p+2")


def times(count, interval, ideal=None):
    """The time of each sample: accumulated by one addition a sample, or
    ideal(k), exact and rounded once."""
    elapsed = 0.0
    for k in range(count):
        yield ideal(k) if ideal is not None else elapsed
        elapsed = elapsed + interval


def rate_times(count, rate, ideal_time):
    ideal = (lambda k: float(Fraction(k) / Fraction(rate))) if ideal_time else None
    return times(count, 1.0 / rate, ideal)


def tone_parts(phase, amplitude, exp):
    if exp:
        re, im = math.cos(phase), math.sin(phase)
    else:
        re, im = math.sin(phase), -math.cos(phase)
    if amplitude is not None:
        re, im = amplitude * re, amplitude * im
    return re, im


def with_offset(re, im, offset):
    if offset is None:
        return re, im
    return re + offset[0], im + offset[1]


def tone(count, rate, tones, offset=None, exp=False, ideal_time=False):
    """tones: (frequency, amplitude or None, phase or None) in order."""
    samples = []
    for t in rate_times(count, rate, ideal_time):
        re = im = None
        for f, a, p in tones:
            phase = (f * t) * TWO_PI
            if p is not None:
                phase = phase + p
            tre, tim = tone_parts(phase, a, exp)
            re, im = (tre, tim) if re is None else (re + tre, im + tim)
        samples.append(with_offset(re, im, offset))
    return samples


def chirp(count, rate, f0, f1, a=None, p=None, offset=None, exp=False, ideal_time=False):
    last = 0.0
    for t in rate_times(count, rate, ideal_time):
        last = t
    half_sweep = 0.0 if last == 0.0 else ((f1 - f0) / last) * 0.5
    samples = []
    for t in rate_times(count, rate, ideal_time):
        phase = ((f0 + half_sweep * t) * t) * TWO_PI
        if p is not None:
            phase = phase + p
        samples.append(with_offset(*tone_parts(phase, a, exp), offset))
    return samples


def shape(kind, count, rate, f, duty=0.5, a=None, offset=None, ideal_time=False):
    samples = []
    for t in rate_times(count, rate, ideal_time):
        cycles = f * t
        u = cycles - math.floor(cycles)
        if kind == "square":
            value = 1.0 if u < duty else -1.0
        elif kind == "sawtooth":
            value = 2.0 * u - 1.0
        elif u < duty:
            value = (2.0 * u) / duty - 1.0
        else:
            value = 1.0 - (2.0 * (u - duty)) / (1.0 - duty)
        if a is not None:
            value = a * value
        samples.append(with_offset(value, 0.0, offset))
    return samples


def impulse(count, at=0, a=None):
    peak = 1.0 if a is None else a
    return [(peak if k == at else 0.0, 0.0) for k in range(count)]


def pulse(count, width, interval, delay=None, period=None, a=None, ideal_time=False):
    ideal = (lambda k: float(Fraction(k) * Fraction(interval))) if ideal_time else None
    samples = []
    for t in times(count, interval, ideal):
        value = 0.0
        if delay is not None:
            t = t - delay
        if delay is None or t >= 0.0:
            if period is not None:
                t = t - period * math.floor(t / period)
            if not t >= width:
                value = 1.0 if a is None else a
        samples.append((value, 0.0))
    return samples


def encode(samples, form):
    if form == "planar":
        return struct.pack("<%dd" % len(samples), *[s[0] for s in samples]) + struct.pack(
            "<%dd" % len(samples), *[s[1] for s in samples])
    code = "d" if form == "cf64" else "f"
    return b"".join(struct.pack("<2" + code, re, im) for re, im in samples)


# (arguments after the signal's name, format, expected samples)
CASES = [
    # Without the new options: the bytes the tone and the pulse always had.
    ("tone -n 1000 -f 1000 -r 48000", "planar", lambda: tone(1000, 48000.0, [(1000.0, None, None)])),
    ("tone -n 300 -f -1000 -r 48000", "cf64", lambda: tone(300, 48000.0, [(-1000.0, None, None)])),
    ("pulse -n 1000 -w 0.01 -t 0.0001", "planar", lambda: pulse(1000, 0.01, 0.0001)),
    # Amplitude, phase, offset, cos + j sin and sums, across blocks.
    ("tone -n 2000 -f 440 -r 8000 -a 0.5 -p 0.25 --offset 0.125,-0.25", "cf64",
     lambda: tone(2000, 8000.0, [(440.0, 0.5, 0.25)], offset=(0.125, -0.25))),
    ("tone -n 70000 -f 3 -f -7000 -f 11 -r 48000 -a 0.5 -a 0.25 -a 0.125 -p 0 -p 1 -p 2 --exp",
     "cf64", lambda: tone(70000, 48000.0,
                          [(3.0, 0.5, 0.0), (-7000.0, 0.25, 1.0), (11.0, 0.125, 2.0)], exp=True)),
    ("tone -n 70000 -f 1000 -f 1500 -r 48000 -a 0.5", "cf32",
     lambda: tone(70000, 48000.0, [(1000.0, 0.5, None), (1500.0, 0.5, None)])),
    ("tone -n 70000 -f 1000 -r 48000 --ideal-time", "cf64",
     lambda: tone(70000, 48000.0, [(1000.0, None, None)], ideal_time=True)),
    # Chirps: across blocks, a single sample (held at F0), ideal time.
    ("chirp -n 70000 -f 0 --to 20000 -r 48000", "cf64",
     lambda: chirp(70000, 48000.0, 0.0, 20000.0)),
    ("chirp -n 1 -f 5 --to 9 -r 10", "cf64", lambda: chirp(1, 10.0, 5.0, 9.0)),
    ("chirp -n 5000 -f 100 --to -300 -r 1000 -a 2 -p -1 --offset 1,1 --exp --ideal-time", "cf64",
     lambda: chirp(5000, 1000.0, 100.0, -300.0, a=2.0, p=-1.0, offset=(1.0, 1.0), exp=True,
                   ideal_time=True)),
    # Shapes: imaginary parts +0.0 (or the offset's), -0.0 where -A * 0.
    ("square -n 70000 -f 1000 -r 48000", "planar", lambda: shape("square", 70000, 48000.0, 1000.0)),
    ("square -n 3000 -f 7 -r 1000 --duty 0.25 -a 2 --offset 0,0.5", "cf64",
     lambda: shape("square", 3000, 1000.0, 7.0, duty=0.25, a=2.0, offset=(0.0, 0.5))),
    ("triangle -n 3000 -f 3 -r 1000", "cf64", lambda: shape("triangle", 3000, 1000.0, 3.0)),
    ("triangle -n 3000 -f 3 -r 1000 --duty 0.3 -a -1 --ideal-time", "cf32",
     lambda: shape("triangle", 3000, 1000.0, 3.0, duty=0.3, a=-1.0, ideal_time=True)),
    ("sawtooth -n 3000 -f 2 -r 1000 -a -1", "cf64",
     lambda: shape("sawtooth", 3000, 1000.0, 2.0, a=-1.0)),
    # Impulses and pulse trains.
    ("impulse -n 5", "planar", lambda: impulse(5)),
    ("impulse -n 64Ki --at 65535 -a -3", "cf64", lambda: impulse(65536, at=65535, a=-3.0)),
    ("pulse -n 3000 -w 0.001 -t 0.0001 --delay 0.0005 --period 0.003 -a 0.5", "cf64",
     lambda: pulse(3000, 0.001, 0.0001, delay=0.0005, period=0.003, a=0.5)),
    ("pulse -n 3000 -w 0.1 -t 0.01 --ideal-time", "planar",
     lambda: pulse(3000, 0.1, 0.01, ideal_time=True)),
]


def first_difference(actual, expected, form):
    size = {"planar": 8, "cf64": 16, "cf32": 8}[form]
    if len(actual) != len(expected):
        return "%d bytes, expected %d" % (len(actual), len(expected))
    for at in range(0, len(expected), size):
        if actual[at:at + size] != expected[at:at + size]:
            return "sample bytes at %d: %s, expected %s" % (
                at, actual[at:at + size].hex(), expected[at:at + size].hex())
    return None


# The SigMF description names the signal and every option that shapes it,
# in the canonical order whatever the order given.
DESCRIPTIONS = [
    ("tone --exp -a 0.5 -f 1k -r 48k -n 10 -f 2k --offset 0.1,0.2 -p 1 -p 2 -F cf32",
     "mksignal tone -n 10 -f 1k -f 2k -r 48k -a 0.5 -p 1 -p 2 --offset 0.1,0.2 --exp -F cf32"),
    ("chirp --ideal-time --to 2k -n 1Ki -f 1k -r 8k",
     "mksignal chirp -n 1Ki -f 1k --to 2k -r 8k --ideal-time -F cf64"),
    ("pulse -a 2 --period 1m --delay 2u -t 1u -w 10u -n 5",
     "mksignal pulse -n 5 -w 10u -t 1u -a 2 --delay 2u --period 1m -F cf64"),
    ("impulse --at 3 -n 8", "mksignal impulse -n 8 --at 3 -F cf64"),
]


def check_descriptions(mksignal, scratch):
    failures = 0
    for arguments, expected in DESCRIPTIONS:
        name = os.path.join(scratch, "recording")
        run = subprocess.run([mksignal] + arguments.split() + ["--sigmf", "-o", name],
                             capture_output=True)
        description = None
        if run.returncode == 0:
            with open(name + ".sigmf-meta") as meta:
                description = json.load(meta)["global"]["core:description"]
        if description != expected:
            failures += 1
            print("%s: description %r, expected %r" % (arguments, description, expected))
    return failures


def main():
    mksignal = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "out")
        for arguments, form, model in CASES:
            expected = encode(model(), form)
            for threads in ("1", "3", str(os.cpu_count() or 1)):
                command = [mksignal] + arguments.split() + ["-F", form, "-j", threads, "-q",
                                                            "-o", output]
                run = subprocess.run(command, capture_output=True)
                with open(output, "rb") as file:
                    actual = file.read() if run.returncode == 0 else b""
                difference = (run.stderr.decode().strip() if run.returncode != 0
                              else first_difference(actual, expected, form))
                if difference is not None:
                    failures += 1
                    print("%s -F %s -j %s: %s" % (arguments, form, threads, difference))
        failures += check_descriptions(mksignal, scratch)
    print("%d cases, %d differences" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
