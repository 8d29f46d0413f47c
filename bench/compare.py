#!/usr/bin/env python3
"""Times the installed generators against bare C loops, whole process
against whole process, with the runs interleaved so that both see the same
machine. Prints median wall times, their ratios and peak resident memory,
and compares the outputs byte for byte.

    bench/compare.py [--bin DIR] [--rounds N] [--scaling FILE]

--bin names the directory holding mkphasor and mkgate (default
build/release). --scaling also measures both programs from 2^10 to 2^27
samples and writes the table to FILE, for docs/performance.md and the plot.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PHASOR_ANSWERS = b"50\n1000\n"
GATE_ANSWERS = b"0.25\n1e-7\n"


def build_yardsticks(directory):
    """Compiles the bare loops the way anyone would: gcc -O2."""
    paths = {}
    for name, libraries in (("bare_phasor", ["-lm"]), ("bare_gate", []), ("write_floor", []),
                            ("measure_run", [])):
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


def measure(launcher, commands, samples, rounds, scratch):
    """Runs the commands in turn, round after round; returns the medians."""
    walls = {name: [] for name, _, _ in commands}
    users = {name: [] for name, _, _ in commands}
    systems = {name: [] for name, _, _ in commands}
    peaks = {name: 0 for name, _, _ in commands}
    for round_number in range(rounds):
        # Every other round runs backwards, so that no program always
        # follows the same one.
        order = commands if round_number % 2 == 0 else commands[::-1]
        for name, program, answers in order:
            wall, peak, user, system = run_once(launcher, program, samples, answers,
                                                os.path.join(scratch, name + ".dat"))
            walls[name].append(wall)
            users[name].append(user)
            systems[name].append(system)
            peaks[name] = max(peaks[name], peak)
    medians = {name: statistics.median(walls[name]) for name in walls}
    for name in walls:
        medians[name + " user"] = statistics.median(users[name])
        medians[name + " system"] = statistics.median(systems[name])
    return medians, peaks


def compare(binaries, yardsticks, rounds, scratch):
    mkphasor = os.path.join(binaries, "mkphasor")
    mkgate = os.path.join(binaries, "mkgate")
    commands = [
        ("bare_phasor", yardsticks["bare_phasor"], PHASOR_ANSWERS),
        ("mkphasor", mkphasor, PHASOR_ANSWERS),
        ("write_floor", yardsticks["write_floor"], GATE_ANSWERS),
        ("mkgate", mkgate, GATE_ANSWERS),
        ("bare_gate", yardsticks["bare_gate"], GATE_ANSWERS),
    ]
    print(f"{'samples':>10} {'program':>12} {'median s':>10} {'user s':>8} {'system s':>8}"
          f" {'peak KiB':>10} {'ratio':>8}")
    for samples, size_rounds in ((1024, rounds * 20), (1 << 24, rounds)):
        medians, peaks = measure(yardsticks["measure_run"], commands, samples, size_rounds,
                                 scratch)
        # Small runs are held against the same bare program; at 2^24 mkgate
        # is held against the write floor.
        gate_yardstick = "bare_gate" if samples < 65536 else "write_floor"
        ratios = {
            "mkphasor": medians["mkphasor"] / medians["bare_phasor"],
            "mkgate": medians["mkgate"] / medians[gate_yardstick],
        }
        for name, _, _ in commands:
            ratio = f"{ratios[name]:8.3f}" if name in ratios else ""
            if name == "mkgate":
                ratio += f"  (against {gate_yardstick})"
            print(f"{samples:>10} {name:>12} {medians[name]:10.4f} {medians[name + ' user']:8.3f}"
                  f" {medians[name + ' system']:8.3f} {peaks[name]:10} {ratio}")
        limit = (16 * samples + 4 * 2**20) // 1024
        for name in ("mkphasor", "mkgate"):
            verdict = "within" if peaks[name] <= limit else "OVER"
            print(f"{'':>10} {name:>12} peak {peaks[name]} KiB {verdict} 16 B/sample + 4 MiB"
                  f" ({limit} KiB)")
        for ours, theirs in (("mkphasor", "bare_phasor"), ("mkgate", "bare_gate")):
            same = filecmp.cmp(os.path.join(scratch, ours + ".dat"),
                               os.path.join(scratch, theirs + ".dat"), shallow=False)
            print(f"{'':>10} {ours:>12} output {'identical to' if same else 'DIFFERS FROM'} {theirs}")
            if not same:
                sys.exit(1)


def scaling(binaries, launcher, rounds, scratch, table_path):
    rows = []
    for exponent in range(10, 28):
        samples = 1 << exponent
        commands = [("mkphasor", os.path.join(binaries, "mkphasor"), PHASOR_ANSWERS),
                    ("mkgate", os.path.join(binaries, "mkgate"), GATE_ANSWERS)]
        medians, peaks = measure(launcher, commands, samples,
                                 rounds if exponent >= 20 else rounds * 5, scratch)
        rows.append((exponent, samples, medians["mkphasor"], peaks["mkphasor"],
                     medians["mkgate"], peaks["mkgate"]))
        print(f"2^{exponent}: mkphasor {medians['mkphasor']:.4f} s, mkgate {medians['mkgate']:.4f} s",
              flush=True)
    with open(table_path, "w") as table:
        table.write("# exponent samples phasor_s phasor_ns_per_sample phasor_peak_kib "
                    "gate_s gate_ns_per_sample gate_peak_kib\n")
        for exponent, samples, phasor, phasor_peak, gate, gate_peak in rows:
            table.write(f"{exponent} {samples} {phasor:.6f} {phasor / samples * 1e9:.2f} "
                        f"{phasor_peak} {gate:.6f} {gate / samples * 1e9:.2f} {gate_peak}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/release")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--scaling")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        yardsticks = build_yardsticks(scratch)
        compare(arguments.bin, yardsticks, arguments.rounds, scratch)
        if arguments.scaling:
            scaling(arguments.bin, yardsticks["measure_run"], max(3, arguments.rounds // 2),
                    scratch, arguments.scaling)


if __name__ == "__main__":
    main()
