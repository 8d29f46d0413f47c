#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Races mkphasor and mkgate against the tools a user would reach for
instead, whichever of them are installed: numpy, GNU Radio's Python API,
sox, and a plain C loop. Each round runs every tool once as a whole
process, in an order drawn anew; the table gives each tool's median wall
time with its quartiles and maximum, its time over our program's in the
same round, and its peak memory. Then it measures what each tool wrote
against exact values (python3-mpmath, 113-bit) of what that tool means to
compute, at evenly spread samples:

  mkphasor, C loop  sin and -cos of the phase (f * t) * two_pi, t the time
                    accumulated by adding 1/fs: error in binary64 ulp;
  numpy             np.sin and -np.cos of 2 * np.pi * f * k / fs: binary64 ulp;
  GNU Radio         cos + j sin of 2 pi f k / fs (its signal source, complex
                    float32): binary32 ulp of the ideal value;
  sox               sin and -cos of 2 pi f k / fs (its synth, two channels,
                    binary64 output): binary64 ulp of the ideal value;

and for every tool the largest absolute error against the ideal tone
sin(2 pi f k / fs), -cos(2 pi f k / fs). For the pulse every tool means 1
while k * dt < width (exact decimal arithmetic) and 0 after: the table
gives where each tool's edge falls and how far its ones are from 1.

    bench/compare_tools.py [--bin DIR] [--samples N] [--rounds R] [--points K]

Needs gcc for the C loop and the launcher; numpy and mpmath for the
accuracy half. Timings on a shared machine are noisy: repeat, and read the
quartiles.
"""
import argparse
import fractions
import importlib.util
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FREQUENCY, RATE = "1234.5", "48000"
WIDTH, INTERVAL = "0.25", "1e-7"
TWO_PI = 6.283185307179586

NUMPY_TONE = """
import sys
import numpy as np
n, f, fs, path = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
phase = 2 * np.pi * f * np.arange(n) / fs
np.concatenate([np.sin(phase), -np.cos(phase)]).astype("<f8").tofile(path)
"""
NUMPY_PULSE = """
import sys
import numpy as np
n, width, dt, path = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
real = (np.arange(n) * dt < width).astype("<f8")
np.concatenate([real, np.zeros(n, "<f8")]).tofile(path)
"""
GNURADIO_TONE = """
import sys
from gnuradio import analog, blocks, gr
n, f, fs, path = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
graph = gr.top_block()
graph.connect(analog.sig_source_c(fs, analog.GR_COS_WAVE, f, 1.0),
              blocks.head(gr.sizeof_gr_complex, n),
              blocks.file_sink(gr.sizeof_gr_complex, path))
graph.run()
"""
GNURADIO_PULSE = """
import math, sys
from gnuradio import analog, blocks, gr
n, width, dt, path = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
ones = min(n, math.ceil(width / dt))
for value, count, append in ((1.0, ones, False), (0.0, n - ones, True)):
    graph = gr.top_block()
    sink = blocks.file_sink(gr.sizeof_gr_complex, path, append)
    graph.connect(analog.sig_source_c(0, analog.GR_CONST_WAVE, 0, value),
                  blocks.head(gr.sizeof_gr_complex, count), sink)
    graph.run()
"""


def python_with(module):
    """The Python that has module, or None."""
    python = shutil.which("python3") or sys.executable
    for candidate in ("/usr/bin/python3", python, sys.executable):
        if os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", f"import {module}"], capture_output=True).returncode == 0:
            return candidate
    return None


def tools(binaries, scratch, samples):
    """(name, signal, argv, stdin, layout) of every installed tool; layout
    says how to read its output: planar binary64, interleaved binary64 or
    interleaved binary32."""
    found = []
    launcher = os.path.join(scratch, "measure_run")
    for name, libraries in (("bare_phasor", ["-lm"]), ("bare_gate", []), ("measure_run", [])):
        subprocess.run(["gcc", "-O2", os.path.join(HERE, name + ".c"), "-o",
                        os.path.join(scratch, name)] + libraries, check=True)
    tone_answers = f"{FREQUENCY}\n{RATE}\n".encode()
    pulse_answers = f"{WIDTH}\n{INTERVAL}\n".encode()
    n = str(samples)
    for signal, ours, bare, answers in (("tone", "mkphasor", "bare_phasor", tone_answers),
                                        ("pulse", "mkgate", "bare_gate", pulse_answers)):
        found.append((ours, signal, [os.path.join(binaries, ours), n, "{out}"], answers, "planar"))
        found.append(("C loop", signal, [os.path.join(scratch, bare), n, "{out}"], answers,
                      "planar"))
    numpy_python = python_with("numpy")
    if numpy_python:
        found.append(("numpy", "tone", [numpy_python, "-c", NUMPY_TONE, n, FREQUENCY, RATE,
                                        "{out}"], b"", "planar"))
        found.append(("numpy", "pulse", [numpy_python, "-c", NUMPY_PULSE, n, WIDTH, INTERVAL,
                                         "{out}"], b"", "planar"))
    gnuradio_python = python_with("gnuradio.analog")
    if gnuradio_python:
        found.append(("GNU Radio", "tone", [gnuradio_python, "-c", GNURADIO_TONE, n, FREQUENCY,
                                            RATE, "{out}"], b"", "cf32"))
        found.append(("GNU Radio", "pulse", [gnuradio_python, "-c", GNURADIO_PULSE, n, WIDTH,
                                             INTERVAL, "{out}"], b"", "cf32"))
    sox = shutil.which("sox")
    if sox:
        # Options before -n set the rate and channels the synth makes;
        # after it they would ask for a conversion of a 48 kHz mono input.
        def raw(rate):
            return [sox, "-r", rate, "-c", "2", "-n", "-e", "floating-point", "-b", "64",
                    "-t", "raw", "{out}"]
        # -cos(x) is sin(x) three quarters of a period on.
        tone = raw(RATE) + ["synth", f"{n}s", "sine", FREQUENCY, "sine", FREQUENCY, "0", "75"]
        # A square wave of a period far longer than the file is +1 for its
        # first half; sine 0 is 0 throughout; pad adds the zeros after the edge.
        ones = ideal_ones(samples)
        pulse = raw(str(1 / float(INTERVAL))) + ["synth", f"{ones}s", "square", "0.001",
                                                 "sine", "0", "pad", "0", f"{samples - ones}s"]
        found.append(("sox", "tone", tone, b"", "cf64"))
        found.append(("sox", "pulse", pulse, b"", "cf64"))
    return launcher, found


def ideal_ones(samples, width=WIDTH, interval=INTERVAL):
    """Samples k with k * interval < width, in exact decimal arithmetic."""
    return min(samples, math.ceil(fractions.Fraction(width) / fractions.Fraction(interval)))


def run_once(launcher, argv, answers, output):
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run([launcher] + [output if a == "{out}" else a for a in argv],
                            input=answers, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {result.returncode}: {result.stderr[-300:]!r}")
    wall, peak = result.stdout.split()[-4:-2]
    return float(wall), int(peak)


def race(launcher, entries, rounds, scratch):
    """Every round runs each entry once, in a fresh random order."""
    walls = {key: [] for key in entries}
    peaks = {key: 0 for key in entries}
    for _ in range(rounds):
        order = list(entries)
        random.shuffle(order)
        for key in order:
            argv, answers, _ = entries[key]
            wall, peak = run_once(launcher, argv, answers, output_path(scratch, key))
            walls[key].append(wall)
            peaks[key] = max(peaks[key], peak)
    return walls, peaks


def output_path(scratch, key):
    return os.path.join(scratch, "-".join(key).replace(" ", "_") + ".out")


def spread(values):
    if len(values) < 4:
        return f"{statistics.median(values):.3f} max {max(values):.3f}"
    low, _, high = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.3f} [{low:.3f}-{high:.3f}] max {max(values):.3f}"


def read_output(path, layout, samples):
    """(real, imag) as two float64 numpy arrays."""
    import numpy as np
    if layout == "planar":
        values = np.fromfile(path, "<f8")
        return values[:samples], values[samples:]
    values = np.fromfile(path, "<f4" if layout == "cf32" else "<f8").astype(np.float64)
    return values[0::2], values[1::2]


def ulp(exact, bits):
    """One unit in the last place of a binary float of bits significant
    bits at the exact value (the subnormal step below the normal range)."""
    import mpmath
    if exact == 0:
        return mpmath.mpf(2) ** (-1074 if bits == 53 else -149)
    exponent = max(int(mpmath.floor(mpmath.log(abs(exact), 2))), -1022 if bits == 53 else -126)
    return mpmath.mpf(2) ** (exponent - bits + 1)


def ulp_error(value, exact, bits):
    import mpmath
    return float(abs(mpmath.mpf(value) - exact) / ulp(exact, bits))


def tone_accuracy(name, real, imag, samples, points):
    """(median ulp, max ulp, share of values off the correctly rounded
    result, max absolute error against the ideal tone)."""
    import mpmath
    import numpy as np
    mpmath.mp.prec = 113
    f, fs = mpmath.mpf(FREQUENCY), mpmath.mpf(RATE)
    indices = sorted(set(np.linspace(0, samples - 1, points).astype(int).tolist()))
    if name in ("mkphasor", "C loop"):
        # Time accumulated by repeated addition, as both programs do.
        interval = 1 / float(RATE)
        times = np.cumsum(np.concatenate([[0.0], np.full(samples - 1, interval)]))
    errors, off, worst = [], 0, 0.0
    for k in indices:
        ideal = 2 * mpmath.pi * f * k / fs
        want_real, want_imag = mpmath.sin(ideal), -mpmath.cos(ideal)
        if name == "GNU Radio":
            # cos + j sin: compared as it means it, in binary32.
            pairs = ((real[k], mpmath.cos(ideal)), (imag[k], mpmath.sin(ideal)))
            worst = max(worst, float(abs(real[k] - mpmath.cos(ideal))),
                        float(abs(imag[k] - mpmath.sin(ideal))))
            bits = 24
        else:
            if name in ("mkphasor", "C loop"):
                phase = (float(FREQUENCY) * float(times[k])) * TWO_PI
            elif name == "numpy":
                phase = 2 * math.pi * float(FREQUENCY) * float(k) / float(RATE)
            else:
                phase = None
            if phase is None:
                pairs = ((real[k], want_real), (imag[k], want_imag))
            else:
                exact = mpmath.mpf(phase)
                pairs = ((real[k], mpmath.sin(exact)), (imag[k], -mpmath.cos(exact)))
            worst = max(worst, float(abs(real[k] - want_real)), float(abs(imag[k] - want_imag)))
            bits = 53
        for value, exact in pairs:
            error = ulp_error(float(value), exact, bits)
            errors.append(error)
            off += error > 0.5
    return statistics.median(errors), max(errors), off / len(errors), worst


def pulse_accuracy(real, imag, samples):
    """(first sample that is not 1, ideal edge, largest |1 - value| among
    the ones, any nonzero imaginary part)."""
    import numpy as np
    ones = real != 0
    edge = int(np.argmin(ones)) if not ones.all() else samples
    spread_from_one = float(np.max(np.abs(real[:edge] - 1.0))) if edge else 0.0
    return edge, ideal_ones(samples), spread_from_one, bool(np.any(imag != 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/release")
    parser.add_argument("--samples", type=int, default=1 << 24)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--points", type=int, default=4096)
    arguments = parser.parse_args()
    samples = arguments.samples
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as scratch:
        launcher, found = tools(arguments.bin, scratch, samples)
        entries = {(name, signal): (argv, answers, layout)
                   for name, signal, argv, answers, layout in found}
        print(f"{samples} samples; tone {FREQUENCY} Hz at {RATE} Hz, pulse {WIDTH} s at"
              f" {INTERVAL} s; {arguments.rounds} shuffled rounds of whole processes")
        print("tools: " + ", ".join(sorted({name for name, _ in entries})))
        walls, peaks = race(launcher, entries, arguments.rounds, scratch)
        print(f"\n{'signal':6} {'tool':10} {'wall s: median [quartiles] max':36}"
              f" {'/ ours, same round':30} {'peak MiB':>8}")
        for signal, ours in (("tone", "mkphasor"), ("pulse", "mkgate")):
            for name, kind in entries:
                if kind != signal:
                    continue
                ratios = [a / b for a, b in zip(walls[(name, kind)], walls[(ours, kind)])]
                print(f"{signal:6} {name:10} {spread(walls[(name, kind)]):36}"
                      f" {spread(ratios):30} {peaks[(name, kind)] / 1024:8.1f}")
        if not all(importlib.util.find_spec(module) for module in ("mpmath", "numpy")):
            print("\nno numpy or mpmath here: the accuracy is not measured")
            return
        print(f"\ntone accuracy at {arguments.points} evenly spread samples (both parts):")
        print(f"{'tool':10} {'median ulp':>10} {'max ulp':>12} {'off correct rounding':>21}"
              f" {'max |error| vs ideal tone':>26}")
        for name, kind in entries:
            if kind == "tone":
                real, imag = read_output(output_path(scratch, (name, kind)),
                                         entries[(name, kind)][2], samples)
                median, largest, off, worst = tone_accuracy(name, real, imag, samples,
                                                            arguments.points)
                print(f"{name:10} {median:10.3f} {largest:12.4g} {off:20.1%} {worst:26.3g}")
        print("\npulse: where the ones end and how close they are to 1:")
        for name, kind in entries:
            if kind == "pulse":
                real, imag = read_output(output_path(scratch, (name, kind)),
                                         entries[(name, kind)][2], samples)
                edge, ideal, from_one, imaginary = pulse_accuracy(real, imag, samples)
                print(f"{name:10} first 0 at sample {edge} (ideal {ideal}),"
                      f" ones off by up to {from_one:.3g}"
                      + (", imaginary parts not all 0" if imaginary else ""))
        same = [name for name, kind in entries if name != "mkphasor" and kind == "tone"
                and open(output_path(scratch, (name, kind)), "rb").read()
                == open(output_path(scratch, ("mkphasor", "tone")), "rb").read()]
        print("\nbyte-identical to mkphasor's file: " + (", ".join(same) or "none"))


if __name__ == "__main__":
    main()
