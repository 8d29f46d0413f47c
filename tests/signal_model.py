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

# Philox4x32-10, Box-Muller and the PRBS recurrence, modelled on their own.
from signal_model_noise_prbs import PRBS_TAPS, noise, prime_factors, prbs_run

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


def noise_signal(count, power, seed=0):
    return [noise(seed, power, k) for k in range(count)]


def prbs_signal(count, order, state=0, per_symbol=1):
    return [(value, 0.0) for value in prbs_run(order, state, per_symbol, 0, count)]


def snr_power(signal_power, db):
    """The noise power --snr gives: the signal's stated power over 10^(DB/10)."""
    return signal_power / math.pow(10.0, db / 10.0)


def noisy(samples, power, seed=0):
    """Noise added last, one addition a part."""
    added = []
    for k, (re, im) in enumerate(samples):
        nre, nim = noise(seed, power, k)
        added.append((re + nre, im + nim))
    return added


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
    # Noise and PRBS across blocks; the seed and the register's defaults.
    ("noise -n 70000 --power 2.5 --seed 12345678901234567890", "cf64",
     lambda: noise_signal(70000, 2.5, 12345678901234567890)),
    ("noise -n 3000 --power 1", "planar", lambda: noise_signal(3000, 1.0)),
    ("prbs -n 70000 --order 9 --sps 3", "cf32", lambda: prbs_signal(70000, 9, per_symbol=3)),
    ("prbs -n 70000 --order 11", "planar", lambda: prbs_signal(70000, 11)),
    ("prbs -n 3000 --order 31 --seed 1234567", "cf64", lambda: prbs_signal(3000, 31, 1234567)),
    # Noise added to other signals, after the offset, against stated powers.
    ("tone -n 3000 -f 440 -r 8000 --offset 0.5,0 --noise-power 0.01 --seed 7", "cf64",
     lambda: noisy(tone(3000, 8000.0, [(440.0, None, None)], offset=(0.5, 0.0)), 0.01, 7)),
    ("tone -n 2000 -f 1 -f 2 -r 100 -a 0.5 -a 2 --snr 20", "cf64",
     lambda: noisy(tone(2000, 100.0, [(1.0, 0.5, None), (2.0, 2.0, None)]),
                   snr_power(0.25 + 4.0, 20.0))),
    ("chirp -n 3000 -f 0 --to 400 -r 1000 -a 0.5 --snr -3 --seed 1", "cf64",
     lambda: noisy(chirp(3000, 1000.0, 0.0, 400.0, a=0.5), snr_power(0.25, -3.0), 1)),
    ("square -n 70000 -f 7 -r 1000 --snr 10 --seed 3", "planar",
     lambda: noisy(shape("square", 70000, 1000.0, 7.0), snr_power(1.0, 10.0), 3)),
    ("triangle -n 3000 -f 3 -r 1000 -a 2 --snr 3", "cf64",
     lambda: noisy(shape("triangle", 3000, 1000.0, 3.0, a=2.0), snr_power(4.0 / 3.0, 3.0))),
    ("sawtooth -n 3000 -f 3 -r 1000 --snr 0", "cf32",
     lambda: noisy(shape("sawtooth", 3000, 1000.0, 3.0), snr_power(1.0 / 3.0, 0.0))),
    ("impulse -n 100 --at 5 -a 3 --noise-power 0.5", "cf64",
     lambda: noisy(impulse(100, at=5, a=3.0), 0.5)),
    ("pulse -n 3000 -w 0.001 -t 0.0001 -a 2 --snr 6", "planar",
     lambda: noisy(pulse(3000, 0.001, 0.0001, a=2.0), snr_power(4.0, 6.0))),
    ("prbs -n 3000 --order 7 --sps 2 --snr 6 --noise-seed 9", "cf64",
     lambda: noisy(prbs_signal(3000, 7, per_symbol=2), snr_power(1.0, 6.0), 9)),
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
    ("noise --power 1k -n 8", "mksignal noise -n 8 --power 1k --seed 0 -F cf64"),
    ("prbs --sps 2 --seed 5 --order 7 -n 8 --snr 3",
     "mksignal prbs -n 8 --order 7 --sps 2 --seed 5 --snr 3 --noise-seed 0 -F cf64"),
    ("square --seed 9 -n 8 -f 1 -r 8 --noise-power 0.5",
     "mksignal square -n 8 -f 1 -r 8 --seed 9 --noise-power 0.5 -F cf64"),
]


def run_values(mksignal, arguments, scratch):
    """The samples of a run as (real parts, imaginary parts), from cf64."""
    output = os.path.join(scratch, "property")
    subprocess.run([mksignal] + arguments.split() + ["-F", "cf64", "-q", "-o", output], check=True)
    with open(output, "rb") as file:
        data = file.read()
    os.unlink(output)
    values = struct.unpack("<%dd" % (len(data) // 8), data)
    return values[0::2], values[1::2]


def check_noise_statistics(mksignal, scratch):
    """Mean, power, each part's variance and the correlations of I with Q and
    of neighbours, each within 5 standard errors at 2^20 samples."""
    power = 2.0
    re, im = run_values(mksignal, "noise -n 1Mi --power 2 --seed 99", scratch)
    n = len(re)
    half = power / 2.0
    rows = [
        ("mean of I", sum(re) / n, 0.0, math.sqrt(half / n)),
        ("mean of Q", sum(im) / n, 0.0, math.sqrt(half / n)),
        ("power", sum(a * a + b * b for a, b in zip(re, im)) / n, power, power / math.sqrt(n)),
        ("variance of I", sum(a * a for a in re) / n, half, math.sqrt(2.0) * half / math.sqrt(n)),
        ("variance of Q", sum(b * b for b in im) / n, half, math.sqrt(2.0) * half / math.sqrt(n)),
        ("mean of I Q", sum(a * b for a, b in zip(re, im)) / n, 0.0, half / math.sqrt(n)),
        ("mean of I[k] I[k+1]", sum(re[k] * re[k + 1] for k in range(n - 1)) / (n - 1), 0.0,
         half / math.sqrt(n - 1)),
    ]
    failures = 0
    for name, value, expected, error in rows:
        if abs(value - expected) > 5.0 * error:
            failures += 1
            print("noise: %s %.6g, expected %.6g within %.3g" % (name, value, expected, 5 * error))
    return failures


def check_prbs_periods(mksignal, scratch):
    """Each order repeats after 2^n - 1 symbols and after no divisor of it,
    with 2^(n-1) ones (-1) a period. Order 31's two periods (8 GiB) are
    left to the fill's jump tests."""
    failures = 0
    output = os.path.join(scratch, "prbs")
    minus_one = struct.pack("<2h", -32767, 0)
    for order in sorted(PRBS_TAPS):
        if order == 31:
            continue
        period = 2**order - 1
        subprocess.run([mksignal, "prbs", "-n", str(2 * period), "--order", str(order), "-F",
                        "cs16", "-q", "-o", output], check=True)
        with open(output, "rb") as file:
            data = file.read()
        size = 4 * period
        first, second = data[:size], data[size:]
        ones = first.count(minus_one)
        shorter = [period // q for q in prime_factors(period)
                   if data[:4 * (period - period // q)] == data[4 * (period // q):size]]
        if first != second or shorter or ones != 2**(order - 1):
            failures += 1
            print("prbs order %d: period repeats %s, shorter periods %s, %d ones" %
                  (order, first == second, shorter, ones))
    os.unlink(output)
    return failures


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
            # Planar into a pipe is made in two passes, the real parts first.
            if form == "planar":
                run = subprocess.run([mksignal] + arguments.split() + ["-j", "3", "-q"],
                                     capture_output=True)
                difference = first_difference(run.stdout, expected, form)
                if difference is not None:
                    failures += 1
                    print("%s into a pipe: %s" % (arguments, difference))
        failures += check_descriptions(mksignal, scratch)
        failures += check_noise_statistics(mksignal, scratch)
        failures += check_prbs_periods(mksignal, scratch)
    print("%d cases, %d differences" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
