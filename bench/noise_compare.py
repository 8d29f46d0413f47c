#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times mksignal's noise and chirp as cf32 into a file against a flow
graph's Gaussian noise sources into a file sink (flowgraph_noise.py, when
GNU Radio's Python modules import), numpy's Generator.normal written with
tofile (numpy_noise.py) and mksignal's own tone at the same thread count,
whole process against whole process, every command once a round in an
order drawn anew each round, and prints the median, quartiles and maximum
of the per-round ratios as Markdown tables. Before timing, each noise
command runs twice and the script says whether the two files hold the same
bytes, and what power the file holds.

    bench/noise_compare.py --bin DIR [--samples N] [--cpus N ...]
                           [--rounds N] [--pause S] [--scratch DIR]

--cpus 0 uses every CPU (no taskset); --cpus 1 runs every command under
taskset -c 0 and gives mksignal -j 1. --pause sleeps S seconds before
every run.
"""
import argparse
import hashlib
import os
import subprocess
import tempfile

from engine_compare import HERE, flow_graph_python, pinned, print_rounds, shuffled_rounds

SEED = 7


def commands(args, out, cpus):
    n = str(args.samples)
    mksignal = os.path.join(args.bin, "mksignal")
    threads = " -j 1" if cpus == 1 else ""
    table = {
        "noise": f"{mksignal} noise -n {n} --power 1 --seed {SEED} -F cf32{threads} -o {out}/a",
        "chirp": f"{mksignal} chirp -n {n} -f -20k --to 20k -r 48k -F cf32{threads} -o {out}/b",
        "tone": f"{mksignal} tone -n {n} -f 1k -r 48k -F cf32{threads} -o {out}/c",
        "numpy normal": f"/usr/bin/python3 {HERE}/numpy_noise.py {n} {SEED} {out}/d",
    }
    flow_graph = flow_graph_python()
    if flow_graph:
        table["flow graph noise"] = (f"{flow_graph} {HERE}/flowgraph_noise.py noise {n} "
                                     f"{SEED} {out}/e")
        table["flow graph fastnoise"] = (f"{flow_graph} {HERE}/flowgraph_noise.py fast {n} "
                                         f"{SEED} {out}/f")
    return table


RATIOS = [
    ("noise", "tone"),
    ("chirp", "tone"),
    ("noise", "flow graph noise"),
    ("noise", "flow graph fastnoise"),
    ("noise", "numpy normal"),
]


def digest_and_power(path):
    """SHA-256 of a cf32 file and the mean of |x|^2 over its samples."""
    import numpy as np
    data = np.fromfile(path, dtype="<f4").astype(np.float64)
    with open(path, "rb") as raw:
        digest = hashlib.sha256(raw.read()).hexdigest()
    return digest, float(np.mean(data[0::2] ** 2 + data[1::2] ** 2))


def repeatability(table, out):
    """Runs each noise command twice and reports same bytes and power."""
    print("\n| noise command | same bytes twice | power in the file |")
    print("|---|---|---|")
    for name in table:
        if name in ("chirp", "tone"):
            continue
        runs = []
        for _ in range(2):
            subprocess.run(table[name], shell=True, check=True, executable="/bin/bash")
            path = os.path.join(out, os.listdir(out)[0])
            runs.append(digest_and_power(path))
            os.remove(path)
        same = "yes" if runs[0][0] == runs[1][0] else "no"
        print(f"| {name} | {same} | {runs[0][1]:.4f} |")


def compare(args, cpus, out):
    table = {name: pinned(command, cpus) for name, command in commands(args, out, cpus).items()}
    if not args.pause:
        repeatability(table, out)
    times = shuffled_rounds(table, args.rounds, args.pause, out)
    where = "CPU 0, mksignal -j 1" if cpus == 1 else (
        f"CPUs 0-{cpus - 1}" if cpus else f"all {os.cpu_count()} CPUs")
    print_rounds(times, RATIOS, args.samples, where, args.rounds, args.pause)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--samples", type=int, default=1 << 24)
    parser.add_argument("--cpus", type=int, nargs="+", default=[0, 1])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--scratch", default=os.environ.get("TMPDIR", "/var/tmp"))
    args = parser.parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.scratch) as out:
        for cpus in args.cpus:
            compare(args, cpus, out)


if __name__ == "__main__":
    main()
