#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times the built generators against bare C loops and floors, whole process
against whole process, with the runs interleaved so that all see the same
machine. Prints median wall times, ratios with their spread, peak resident
memory and the disk space each output file takes, and compares the outputs
byte for byte.

    bench/compare.py [--bin DIR] [--against DIR ...] [--mixed] [--rounds N]
                     [--regime R ...] [--pause S] [--sizes N ...] [--scaling FILE]

Memory regimes (--regime, any of them; all three by default):
  back-to-back  each run follows the previous one at once;
  warm          an untimed run of the same program and size comes just
                before each timed run, so its memory was freed a moment ago;
  cold          a pause of --pause seconds (default 3) before each run,
                as when a user runs one generator now and then.

Yardsticks: bare_phasor and bare_gate (the plainest C programs writing the
same files), write_floor (touch two buffers and write them) and
compute_floor (mkphasor's sine and cosine loop into a small ring, no large
memory, no file). mkphasor is also held against compute_floor + write_floor
of the same round. --against names a directory with another build of the
two programs (an earlier commit, another memory strategy), timed in the
same rounds and held against them; it may be given more than once.

--mixed runs what a pipeline runs: each round runs the two programs, the
two bare loops and the --against builds once each, in an order drawn anew
at random, so that every run follows some other program's use of memory.
Every ratio is to the bare loop of the same round. --scaling measures both programs from 2^10 to 2^27
samples back to back and writes the table to FILE.
"""
import argparse
import filecmp
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PHASOR_ANSWERS = b"1000\n48000\n"
GATE_ANSWERS = b"0.25\n1e-7\n"


def build_yardsticks(directory):
    """Compiles the bare loops the way anyone would: gcc -O2."""
    paths = {}
    for name, libraries in (("bare_phasor", ["-lm"]), ("bare_gate", []), ("write_floor", []),
                            ("compute_floor", ["-lm"]), ("measure_run", [])):
        path = os.path.join(directory, name)
        subprocess.run(["gcc", "-O2", os.path.join(HERE, name + ".c"), "-o", path] + libraries,
                       check=True)
        paths[name] = path
    return paths


def run_once(launcher, program, samples, answers, output):
    """One whole run through the measure_run launcher; returns wall seconds,
    the child's peak resident KiB, and its user and system seconds."""
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run([launcher, program, str(samples), output],
                            input=answers, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit(f"{program} {samples} failed with status {result.returncode}")
    # The program's own output (prompts, line end) comes first.
    wall, peak, user, system = result.stdout.split()[-4:]
    return float(wall), int(peak), float(user), float(system)


def measure(launcher, commands, samples, rounds, scratch, regime, pause, mixed=False):
    """Runs the commands in turn, round after round; returns every round's
    wall times, and the median user and system times and peak memory."""
    walls = {name: [] for name, _, _ in commands}
    users = {name: [] for name, _, _ in commands}
    systems = {name: [] for name, _, _ in commands}
    peaks = {name: 0 for name, _, _ in commands}
    for round_number in range(rounds):
        # Each round runs the commands in an order of its own: what ran just
        # before leaves memory and page cache warm or cold, so a fixed order
        # would favour some programs every time.
        order = list(commands)
        random.Random(None if mixed else round_number).shuffle(order)
        for name, program, answers in order:
            output = os.path.join(scratch, name + ".dat")
            if regime == "warm":
                run_once(launcher, program, samples, answers, output)
            elif regime == "cold":
                time.sleep(pause)
            wall, peak, user, system = run_once(launcher, program, samples, answers, output)
            walls[name].append(wall)
            users[name].append(user)
            systems[name].append(system)
            peaks[name] = max(peaks[name], peak)
    return walls, users, systems, peaks


def spread(values):
    """The median, the quartiles around it and the maximum, as text."""
    if len(values) < 4:
        return f"{statistics.median(values):.3f} max {max(values):.3f}"
    quartiles = statistics.quantiles(values, n=4)
    return (f"{statistics.median(values):.3f} [{quartiles[0]:.3f}-{quartiles[2]:.3f}]"
            f" max {max(values):.3f}")


def ratios(walls, ours, theirs):
    """Per-round ratios; theirs may be a list of names whose times add up."""
    names = theirs if isinstance(theirs, list) else [theirs]
    return [walls[ours][i] / sum(walls[name][i] for name in names)
            for i in range(len(walls[ours]))]


def compare(binaries, against, yardsticks, rounds, scratch, regime, pause, sizes, mixed):
    mkphasor = os.path.join(binaries, "mkphasor")
    mkgate = os.path.join(binaries, "mkgate")
    commands = [
        ("bare_phasor", yardsticks["bare_phasor"], PHASOR_ANSWERS),
        ("mkphasor", mkphasor, PHASOR_ANSWERS),
        ("mkgate", mkgate, GATE_ANSWERS),
        ("bare_gate", yardsticks["bare_gate"], GATE_ANSWERS),
    ]
    held = [("mkphasor", "bare_phasor"), ("mkgate", "bare_gate")]
    if not mixed:
        commands += [("compute_floor", yardsticks["compute_floor"], PHASOR_ANSWERS),
                     ("write_floor", yardsticks["write_floor"], GATE_ANSWERS)]
        held += [("mkphasor", ["compute_floor", "write_floor"]), ("mkgate", "write_floor")]
    pairs = [("mkphasor", "bare_phasor"), ("mkgate", "bare_gate")]
    for directory in against or []:
        tag = os.path.basename(os.path.normpath(directory))
        commands += [(f"mkphasor@{tag}", os.path.join(directory, "mkphasor"), PHASOR_ANSWERS),
                     (f"mkgate@{tag}", os.path.join(directory, "mkgate"), GATE_ANSWERS)]
        held += [(f"mkphasor@{tag}", "bare_phasor"), (f"mkgate@{tag}", "bare_gate")]
        if not mixed:
            held += [("mkphasor", f"mkphasor@{tag}"), ("mkgate", f"mkgate@{tag}")]
        pairs += [(f"mkphasor@{tag}", "bare_phasor"), (f"mkgate@{tag}", "bare_gate")]
    print(f"\n== {regime}" + (", mixed rounds" if mixed else "")
          + (f", {pause} s pause before each run" if regime == "cold" else ""))
    print(f"{'samples':>10} {'program':>14} {'median s':>10} {'user s':>8} {'system s':>8}"
          f" {'peak KiB':>10}")
    for samples in sizes:
        size_rounds = rounds * 20 if samples <= 4096 and regime != "cold" else rounds
        walls, users, systems, peaks = measure(yardsticks["measure_run"], commands, samples,
                                               size_rounds, scratch, regime, pause, mixed)
        for name, _, _ in commands:
            print(f"{samples:>10} {name:>14} {statistics.median(walls[name]):10.4f}"
                  f" {statistics.median(users[name]):8.3f}"
                  f" {statistics.median(systems[name]):8.3f} {peaks[name]:10}")
        for ours, theirs in held:
            label = " + ".join(theirs) if isinstance(theirs, list) else theirs
            print(f"{'':>10} {ours:>14} / {label}: {spread(ratios(walls, ours, theirs))}"
                  f"  (median [quartiles] of {size_rounds} rounds)")
        limit = (16 * samples + 4 * 2**20) // 1024
        for name in [name for name, _, _ in commands if name.startswith("mk")]:
            verdict = "within" if peaks[name] <= limit else "OVER"
            print(f"{'':>10} {name:>14} peak {peaks[name]} KiB {verdict} 16 B/sample + 4 MiB"
                  f" ({limit} KiB)")
        for name in [name for name, _, _ in commands if name.startswith(("mk", "bare"))]:
            output = os.stat(os.path.join(scratch, name + ".dat"))
            print(f"{'':>10} {name:>14} file {output.st_size // 1024} KiB,"
                  f" {output.st_blocks // 2} KiB on disk")
        for ours, theirs in pairs:
            same = filecmp.cmp(os.path.join(scratch, ours + ".dat"),
                               os.path.join(scratch, theirs + ".dat"), shallow=False)
            print(f"{'':>10} {ours:>14} output {'identical to' if same else 'DIFFERS FROM'} {theirs}")
            if not same:
                sys.exit(1)
        sys.stdout.flush()


def scaling(binaries, launcher, rounds, scratch, table_path):
    rows = []
    for exponent in range(10, 28):
        samples = 1 << exponent
        commands = [("mkphasor", os.path.join(binaries, "mkphasor"), PHASOR_ANSWERS),
                    ("mkgate", os.path.join(binaries, "mkgate"), GATE_ANSWERS)]
        walls, _, _, peaks = measure(launcher, commands, samples,
                                     rounds if exponent >= 20 else rounds * 5, scratch,
                                     "back-to-back", 0)
        phasor = statistics.median(walls["mkphasor"])
        gate = statistics.median(walls["mkgate"])
        rows.append((exponent, samples, phasor, peaks["mkphasor"], gate, peaks["mkgate"]))
        print(f"2^{exponent}: mkphasor {phasor:.4f} s, mkgate {gate:.4f} s", flush=True)
    with open(table_path, "w") as table:
        table.write("# exponent samples phasor_s phasor_ns_per_sample phasor_peak_kib "
                    "gate_s gate_ns_per_sample gate_peak_kib\n")
        for exponent, samples, phasor, phasor_peak, gate, gate_peak in rows:
            table.write(f"{exponent} {samples} {phasor:.6f} {phasor / samples * 1e9:.2f} "
                        f"{phasor_peak} {gate:.6f} {gate / samples * 1e9:.2f} {gate_peak}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/release")
    parser.add_argument("--against", action="append")
    parser.add_argument("--mixed", action="store_true")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--regime", action="append",
                        choices=["back-to-back", "warm", "cold"])
    parser.add_argument("--pause", type=float, default=3.0)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1024, 1 << 24])
    parser.add_argument("--scaling")
    arguments = parser.parse_args()
    # The scratch folder holds a file of every program and size, in the
    # working directory so that they go to disk; a run that is told to stop
    # removes it like one that ends.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as scratch:
        yardsticks = build_yardsticks(scratch)
        for regime in arguments.regime or ["back-to-back", "warm", "cold"]:
            compare(arguments.bin, arguments.against, yardsticks, arguments.rounds, scratch, regime,
                    arguments.pause, arguments.sizes, arguments.mixed)
        if arguments.scaling:
            scaling(arguments.bin, yardsticks["measure_run"], max(3, arguments.rounds // 2),
                    scratch, arguments.scaling)


if __name__ == "__main__":
    main()
