#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times mksignal's block engine, whole process against whole process, every
command once a round in an order drawn anew each round, and prints the
median and quartiles of the per-round ratios as a Markdown table:

  tone cf32 into a file against mkphasor's planar file and against a flow
  graph's signal source into a file sink (flowgraph_tone.py, when GNU
  Radio's Python modules import); tone planar and cf64 against mkphasor;
  pulse planar against mkgate; -j 1 of each against an earlier mksignal
  (--before, built from another commit); cf32 into a pipe (| cat) beside
  the same into a file.

    bench/engine_compare.py --bin DIR [--before MKSIGNAL] [--samples N]
                            [--rounds N] [--pause S] [--growth]

--growth times tone cf32 into a file from 2^20 to 2^27 samples instead,
default threads and -j 1, and prints the median seconds of each size.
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


def flow_graph_available():
    return subprocess.run([sys.executable, "-c", "import gnuradio.gr"],
                          capture_output=True).returncode == 0


def commands(args, out):
    n = str(args.samples)
    mksignal = os.path.join(args.bin, "mksignal")
    tone = f"{mksignal} tone -n {n} -f 1k -r 48k"
    pulse = f"{mksignal} pulse -n {n} -w 250m -t 100n"
    table = {
        "mkphasor": f"printf '1000\\n48000\\n' | {args.bin}/mkphasor {n} {out}/a >/dev/null",
        "mkgate": f"printf '0.25\\n1e-7\\n' | {args.bin}/mkgate {n} {out}/b >/dev/null",
        "tone cf32": f"{tone} -F cf32 -o {out}/c",
        "tone cf32 pipe": f"{tone} -F cf32 | cat >/dev/null",
        "tone planar": f"{tone} -o {out}/d",
        "tone cf64": f"{tone} -F cf64 -o {out}/e",
        "pulse planar": f"{pulse} -o {out}/f",
        "tone cf32 -j 1": f"{tone} -F cf32 -j 1 -o {out}/g",
        "tone planar -j 1": f"{tone} -j 1 -o {out}/h",
        "pulse planar -j 1": f"{pulse} -j 1 -o {out}/i",
    }
    if args.before:
        before_tone = f"{args.before} tone -n {n} -f 1k -r 48k"
        table["before tone cf32"] = f"{before_tone} -F cf32 -o {out}/j"
        table["before tone planar"] = f"{before_tone} -o {out}/k"
        table["before pulse planar"] = f"{args.before} pulse -n {n} -w 250m -t 100n -o {out}/l"
    if flow_graph_available():
        table["flow graph cf32"] = (f"{sys.executable} {HERE}/flowgraph_tone.py {n} 1000 48000 "
                                    f"{out}/m")
    return table


RATIOS = [
    ("tone cf32", "mkphasor"),
    ("tone cf32", "flow graph cf32"),
    ("tone planar", "mkphasor"),
    ("tone cf64", "mkphasor"),
    ("pulse planar", "mkgate"),
    ("tone cf32 -j 1", "before tone cf32"),
    ("tone planar -j 1", "before tone planar"),
    ("pulse planar -j 1", "before pulse planar"),
    ("tone cf32 pipe", "tone cf32"),
]


def timed(command, out):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, executable="/bin/bash")
    seconds = time.perf_counter() - start
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    return seconds


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4)
    return q[0], statistics.median(values), q[2]


def compare(args, out):
    table = commands(args, out)
    times = {name: [] for name in table}
    for _ in range(args.rounds):
        names = list(table)
        random.shuffle(names)
        for name in names:
            if args.pause:
                time.sleep(args.pause)
            times[name].append(timed(table[name], out))
    print(f"{args.samples} samples, {args.rounds} rounds, {os.cpu_count()} CPUs online\n")
    print("| command | median s | quartiles s |")
    print("|---|---|---|")
    for name, values in times.items():
        low, mid, high = quartiles(values)
        print(f"| {name} | {mid:.3f} | {low:.3f} .. {high:.3f} |")
    print("\n| ratio (same round) | median | quartiles |")
    print("|---|---|---|")
    for top, bottom in RATIOS:
        if top in times and bottom in times:
            ratios = [a / b for a, b in zip(times[top], times[bottom])]
            low, mid, high = quartiles(ratios)
            print(f"| {top} / {bottom} | {mid:.3f} | {low:.3f} .. {high:.3f} |")


def growth(args, out):
    mksignal = os.path.join(args.bin, "mksignal")
    print("| samples | default threads s | -j 1 s |")
    print("|---|---|---|")
    for power in range(20, 28):
        row = []
        for threads in ("", "-j 1"):
            command = f"{mksignal} tone -n {2 ** power} -f 1k -r 48k -F cf32 {threads} -o {out}/g"
            row.append(statistics.median(timed(command, out) for _ in range(args.rounds)))
        print(f"| 2^{power} | {row[0]:.3f} | {row[1]:.3f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--before")
    parser.add_argument("--samples", type=int, default=1 << 24)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--growth", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/var/tmp")) as out:
        (growth if args.growth else compare)(args, out)


if __name__ == "__main__":
    main()
