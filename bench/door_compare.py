#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times mksignal against what it stands beside, whole process against
whole process, every command once a round in an order drawn anew each
round: planar output against mkphasor and mkgate writing the same file,
cf32 against mkphasor and a flow graph's signal source into a file sink
(flowgraph_tone.py, needs python3-gnuradio), and convert against the
eight-line numpy converter (numpy_to_cf32.py). Prints median, quartiles and
maximum of the wall time and the peak resident memory, then the ratios
within each round.

    bench/door_compare.py [--bin DIR] [--samples N] [--rounds N] [--pause S]
                          [--only NAME ...]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def commands(binaries, samples, directory):
    out = lambda name: os.path.join(directory, name)
    planar = out("input.dat")
    n = str(samples)
    return {
        "mkphasor": ([binaries + "/mkphasor", n, out("a")], b"1000\n48000\n"),
        "door tone planar": ([binaries + "/mksignal", "tone", "-n", n, "-f", "1k", "-r", "48k",
                              "-o", out("b")], b""),
        "door tone cf32": ([binaries + "/mksignal", "tone", "-n", n, "-f", "1k", "-r", "48k",
                            "-F", "cf32", "-o", out("c")], b""),
        "flow graph cf32": ([PYTHON, os.path.join(HERE, "flowgraph_tone.py"), n, "1000", "48000",
                             out("d")], b""),
        "mkgate": ([binaries + "/mkgate", n, out("e")], b"0.25\n1e-7\n"),
        "door pulse planar": ([binaries + "/mksignal", "pulse", "-n", n, "-w", "0.25", "-t",
                               "100n", "-o", out("f")], b""),
        "numpy convert": ([PYTHON, os.path.join(HERE, "numpy_to_cf32.py"), planar, out("g")], b""),
        "door convert cf32": ([binaries + "/mksignal", "convert", "-F", "cf32", planar, "-o",
                               out("h")], b""),
    }, planar


def run_once(launcher, argv, answers, directory):
    """Wall seconds and peak resident KiB of one run, its output removed
    first, measured by the small measure_run launcher (a Python parent would
    add its own pages to the child's peak)."""
    for name in "abcdefgh":
        path = os.path.join(directory, name)
        if os.path.exists(path):
            os.unlink(path)
    result = subprocess.run([launcher] + argv, input=answers, stdout=subprocess.PIPE, check=True)
    wall, peak = result.stdout.split()[-4:-2]
    return float(wall), int(peak)


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2], max(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default="build/release")
    parser.add_argument("--samples", type=int, default=1 << 24)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--only", nargs="+", help="time only these commands")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_DIRECTORY")) as directory:
        table, planar = commands(os.path.abspath(arguments.bin), arguments.samples, directory)
        if arguments.only:
            table = {name: table[name] for name in arguments.only}
        launcher = os.path.join(directory, "measure_run")
        subprocess.run(["gcc", "-O2", os.path.join(HERE, "measure_run.c"), "-o", launcher],
                       check=True)
        subprocess.run([os.path.abspath(arguments.bin) + "/mkphasor", str(arguments.samples), planar],
                       input=b"1000\n48000\n", stdout=subprocess.DEVNULL, check=True)
        walls = {name: [] for name in table}
        peaks = {name: [] for name in table}
        for _ in range(arguments.rounds):
            order = list(table)
            random.shuffle(order)
            for name in order:
                if arguments.pause:
                    time.sleep(arguments.pause)
                wall, peak = run_once(launcher, *table[name], directory)
                walls[name].append(wall)
                peaks[name].append(peak)
        print(f"{arguments.samples} samples, {arguments.rounds} rounds, pause {arguments.pause} s")
        print(f"{'command':20} {'median':>8} {'q1':>8} {'q3':>8} {'max':>8}   peak MiB")
        for name in table:
            median, q1, q3, top = quartiles(walls[name])
            print(f"{name:20} {median:8.3f} {q1:8.3f} {q3:8.3f} {top:8.3f}   "
                  f"{statistics.median(peaks[name]) / 1024:8.1f}")
        print("ratios within each round: median (q1, q3, max)")
        for door, against in (("door tone planar", "mkphasor"), ("door pulse planar", "mkgate"),
                              ("door tone cf32", "mkphasor"), ("door tone cf32", "flow graph cf32"),
                              ("door convert cf32", "numpy convert")):
            if door not in table or against not in table:
                continue
            ratios = [a / b for a, b in zip(walls[door], walls[against])]
            median, q1, q3, top = quartiles(ratios)
            print(f"  {door} / {against}: {median:.3f} ({q1:.3f}, {q3:.3f}, {top:.3f})")


if __name__ == "__main__":
    main()
