#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times mksignal's block engine, whole process against whole process, every
command once a round in an order drawn anew each round, and prints the
median, quartiles and maximum of the per-round ratios as Markdown tables:

  tone cf32 into a file against mkphasor's planar file and against a flow
  graph's signal source into a file sink (flowgraph_tone.py, when GNU
  Radio's Python modules import; up to 2^24 samples); tone planar and cf64
  against mkphasor; pulse planar against mkgate; -j 1 of each against an
  earlier mksignal (--before, built from another commit); cf32 into a pipe
  (| cat) beside the same into a file; convert -F cf32 and cf64 of a planar
  file, cf32 -j 1 beside the default.

    bench/engine_compare.py --bin DIR [--before MKSIGNAL] [--sizes N ...]
                            [--cpus N ...] [--rounds N] [--pause S]
    bench/engine_compare.py --bin DIR --growth FILE [--rounds N]

--cpus runs every command under taskset on CPUs 0 to N-1 (0 for all of
them, no taskset); mksignal's default thread count follows. --pause sleeps
S seconds before every run (the "after a pause" regime). --growth times
tone cf32 into a file from 2^20 to 2^27 samples, default threads and -j 1,
beside mkphasor, and writes the medians of wall time and peak memory to
FILE for bench/plot_engine_scaling.sh.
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


def flow_graph_python():
    """An interpreter that imports GNU Radio's modules (this one, or the
    system's when this is another), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import gnuradio.gr"], capture_output=True).returncode == 0:
            return python
    return None


def build_launcher(directory):
    path = os.path.join(directory, "measure_run")
    subprocess.run(["gcc", "-O2", os.path.join(HERE, "measure_run.c"), "-o", path], check=True)
    return path


def commands(args, samples, out, planar_input, flow_graph):
    n = str(samples)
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
        "tone cf64 -j 1": f"{tone} -F cf64 -j 1 -o {out}/n",
        "pulse planar -j 1": f"{pulse} -j 1 -o {out}/i",
        "convert cf32": f"{mksignal} convert -F cf32 {planar_input} -o {out}/o",
        "convert cf64": f"{mksignal} convert -F cf64 {planar_input} -o {out}/p",
        "convert cf32 -j 1": f"{mksignal} convert -F cf32 -j 1 {planar_input} -o {out}/r",
    }
    if args.before:
        before_tone = f"{args.before} tone -n {n} -f 1k -r 48k"
        table["before tone cf32"] = f"{before_tone} -F cf32 -o {out}/j"
        table["before tone planar"] = f"{before_tone} -o {out}/k"
        table["before tone cf64"] = f"{before_tone} -F cf64 -o {out}/q"
        table["before pulse planar"] = f"{args.before} pulse -n {n} -w 250m -t 100n -o {out}/l"
    if flow_graph:
        table["flow graph cf32"] = (f"{flow_graph} {HERE}/flowgraph_tone.py {n} 1000 48000 "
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
    ("tone cf64 -j 1", "before tone cf64"),
    ("pulse planar -j 1", "before pulse planar"),
    ("tone cf32 pipe", "tone cf32"),
    ("tone cf32", "tone cf32 -j 1"),
    ("convert cf32", "convert cf32 -j 1"),
]


def pinned(command, cpus):
    if cpus == 0:
        return command
    return f"taskset -c 0-{cpus - 1} /bin/bash -c {shlex_quote(command)}"


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def timed(command, out):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, executable="/bin/bash")
    seconds = time.perf_counter() - start
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    return seconds


def summary(values):
    """Median, first and third quartile, maximum."""
    if len(values) < 2:
        return values[0], values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2], max(values)


def spell(stats):
    mid, low, high, top = stats
    return f"{mid:.3f} ({low:.3f}, {high:.3f}, {top:.3f})"


def shuffled_rounds(table, rounds, pause, out):
    """Every command once a round, in an order drawn anew each round."""
    times = {name: [] for name in table}
    for _ in range(rounds):
        names = list(table)
        random.shuffle(names)
        for name in names:
            if pause:
                time.sleep(pause)
            times[name].append(timed(table[name], out))
    return times


def print_rounds(times, ratios, samples, where, rounds, pause):
    """The wall times and the per-round ratios as Markdown tables."""
    load = os.getloadavg()[0]
    regime = f"{pause:g} s pause before each run" if pause else "back to back"
    print(f"\n2^{samples.bit_length() - 1} samples, {where}, {regime}, {rounds} rounds, "
          f"load {load:.1f} at the end\n")
    print("| command | wall s: median (q1, q3, max) |")
    print("|---|---|")
    for name, values in times.items():
        print(f"| {name} | {spell(summary(values))} |")
    print("\n| ratio within a round | median (q1, q3, max) |")
    print("|---|---|")
    for top, bottom in ratios:
        if top in times and bottom in times:
            within = [a / b for a, b in zip(times[top], times[bottom])]
            print(f"| {top} / {bottom} | {spell(summary(within))} |")
    sys.stdout.flush()


def compare(args, samples, cpus, out, planar_input):
    flow_graph = flow_graph_python() if samples <= 1 << 24 else None
    table = {name: pinned(command, cpus)
             for name, command in commands(args, samples, out, planar_input,
                                           flow_graph).items()}
    times = shuffled_rounds(table, args.rounds, args.pause, out)
    where = f"CPUs 0-{cpus - 1}" if cpus else f"all {os.cpu_count()} CPUs"
    print_rounds(times, RATIOS, samples, where, args.rounds, args.pause)


def measured(launcher, command, out):
    """Wall seconds and peak resident KiB of one run of an argument list."""
    result = subprocess.run([launcher] + command, stdout=subprocess.PIPE, check=True,
                            input=b"1000\n48000\n")
    wall, peak, _, _ = result.stdout.split()[-4:]
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    return float(wall), int(peak)


def growth(args, out, launcher):
    mksignal = os.path.join(args.bin, "mksignal")
    runs = [
        ("default threads", lambda n: [mksignal, "tone", "-n", str(n), "-f", "1k", "-r", "48k",
                                       "-F", "cf32", "-o", f"{out}/g"]),
        ("-j 1", lambda n: [mksignal, "tone", "-n", str(n), "-f", "1k", "-r", "48k", "-F",
                            "cf32", "-j", "1", "-o", f"{out}/g"]),
        ("mkphasor", lambda n: [os.path.join(args.bin, "mkphasor"), str(n), f"{out}/a"]),
    ]
    lines = ["# power samples  then for mksignal cf32 default threads, mksignal cf32 -j 1 and "
             "mkphasor: median wall s, median peak KiB"]
    for power in range(20, 28):
        row = [str(power), str(2 ** power)]
        for _, command in runs:
            results = [measured(launcher, command(2 ** power), out) for _ in range(args.rounds)]
            row += [f"{statistics.median(r[0] for r in results):.4f}",
                    str(int(statistics.median(r[1] for r in results)))]
        lines.append(" ".join(row))
        print(lines[-1])
        sys.stdout.flush()
    with open(args.growth, "w") as text:
        text.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--before")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1 << 24])
    parser.add_argument("--cpus", type=int, nargs="+", default=[0])
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--growth")
    args = parser.parse_args()
    scratch = os.environ.get("TMPDIR", "/var/tmp")
    with tempfile.TemporaryDirectory(dir=scratch) as out, \
            tempfile.TemporaryDirectory(dir=scratch) as inputs:
        if args.growth:
            growth(args, out, build_launcher(inputs))
            return
        for samples in args.sizes:
            planar_input = os.path.join(inputs, "planar.dat")
            subprocess.run([os.path.join(args.bin, "mksignal"), "tone", "-n", str(samples),
                            "-f", "1k", "-r", "48k", "-o", planar_input], check=True)
            for cpus in args.cpus:
                compare(args, samples, cpus, out, planar_input)


if __name__ == "__main__":
    main()
