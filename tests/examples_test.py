#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the conversion scripts of docs/examples on real output files and
checks the results byte for byte, and checks the golden SHA-256 sums that
the README publishes, for the family of sine and cosine this host's C
library gives (and for the other family too where a tunable can force it).
Usage: examples_test.py MKPHASOR MKGATE EXAMPLES_DIR

MKSIGNAL_TEST_LAUNCHER (an emulator and its options) runs the programs
under an emulator; MKSIGNAL_SINE_FAMILY (fma or no-fma) then names the
family the emulated host gives."""
import hashlib
import json
import os
import platform
import shlex
import struct
import subprocess
import sys
import tempfile

mkphasor, mkgate, examples = sys.argv[1:4]
failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL", what)


launcher = shlex.split(os.environ.get("MKSIGNAL_TEST_LAUNCHER", ""))

# glibc picks its sine and cosine by CPU: with fused multiply-add (and AVX2
# on x86-64) one variant, without it another, one unit in the last place
# apart in a few values. Each family has its own sums; mkgate has one.
FORCE_NO_FMA = {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-FMA"}


def host_family():
    if "MKSIGNAL_SINE_FAMILY" in os.environ:
        return os.environ["MKSIGNAL_SINE_FAMILY"]
    machine = platform.machine()
    if machine == "x86_64":
        # x86-64-v3 is the level that includes FMA and AVX2.
        loader = subprocess.run(["/lib64/ld-linux-x86-64.so.2", "--help"], capture_output=True,
                                text=True).stdout
        return "fma" if "x86-64-v3 (supported" in loader else "no-fma"
    if machine in ("aarch64", "s390x", "ppc64le", "riscv64"):
        return "fma"
    return "no-fma"


def generate(program, samples, answers, path, environment=None):
    subprocess.run(launcher + [program, str(samples), path], input=answers.encode(), check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, **(environment or {})))
    with open(path, "rb") as file:
        return file.read()


with tempfile.TemporaryDirectory() as scratch:
    tone = os.path.join(scratch, "tone.dat")
    data = generate(mkphasor, 4, "1\n4\n", tone)
    # The quarter turns of 1 Hz sampled at 4 Hz, as the C library gives them.
    real = (0.0, 1.0, 1.2246467991473532e-16, -1.0)
    imag = (-1.0, -6.123233995736766e-17, 1.0, 1.8369701987210297e-16)
    check(data == struct.pack("<8d", *real, *imag), "four-sample tone bytes")

    interleaved = [value for pair in zip(real, imag) for value in pair]
    cf32 = os.path.join(scratch, "tone.cf32")
    subprocess.run([sys.executable, os.path.join(examples, "to_cf32.py"), tone, cf32], check=True)
    with open(cf32, "rb") as file:
        check(file.read() == struct.pack("<8f", *interleaved), "to_cf32.py output")

    recording = os.path.join(scratch, "tone")
    subprocess.run([sys.executable, os.path.join(examples, "to_sigmf.py"), tone, recording,
                    "--sample-rate", "4"], check=True)
    with open(recording + ".sigmf-data", "rb") as file:
        check(file.read() == struct.pack("<8d", *interleaved), "to_sigmf.py data")
    with open(recording + ".sigmf-meta") as file:
        meta = json.load(file)
    check(meta["global"]["core:datatype"] == "cf64_le", "SigMF datatype")
    check(meta["global"]["core:sample_rate"] == 4.0, "SigMF sample rate")
    check(meta["captures"] == [{"core:sample_start": 0}], "SigMF captures")

    # A file that is no whole number of samples: one line naming it, status 1.
    odd = os.path.join(scratch, "odd.dat")
    with open(odd, "wb") as file:
        file.write(bytes(17))
    for converter, extra in (("to_cf32.py", [os.path.join(scratch, "odd.cf32")]),
                             ("to_sigmf.py", [os.path.join(scratch, "odd"), "--sample-rate", "1"])):
        refused = subprocess.run([sys.executable, os.path.join(examples, converter), odd] + extra,
                                 capture_output=True, text=True)
        check(refused.returncode == 1
              and refused.stderr == f"{converter}: {odd}: 17 bytes is not a whole number of"
              " complex samples\n", f"{converter} refuses a file of 17 bytes: {refused.stderr!r}")

    golden = [
        (mkphasor, 1024, "50\n1000\n", {
            "fma": "c1eead4b3b4d3c7dd58e010edd46bd13033e7c69c234cbe33acfc0d23da8cf54",
            "no-fma": "ef8c75411ad974bb87f700273f57d60a7568adfd10afa7e22514bb7030226f1d"}),
        (mkphasor, 65536, "440\n48000\n", {
            "fma": "e27db1ee896099daade111f6c2dc24c1a696a3e291e16210b2d3970caf72d206",
            "no-fma": "b79d91b531357aa9895e014a43697a7b940fae3d92db501bfa3d15791330e8db"}),
        (mkgate, 8, "0.5\n0.125\n", {
            "any": "ae7ad750b8e2777f4fb29939fd34be50d651ab467052cdfbd32c3fd60eb8aeb0"}),
        (mkgate, 8, "0.3\n0.1\n", {
            "any": "045baf3fb8ade9c2108dd353ff18506bc9f4e6422300cafe9e6b9b7b88d902cb"}),
    ]
    family = host_family()
    families = [(family, None)]
    if family == "fma" and not launcher and platform.machine() == "x86_64":
        families.append(("no-fma", FORCE_NO_FMA))
    print(f"sine and cosine family of this host: {family}")
    for checked_family, environment in families:
        for program, samples, answers, digests in golden:
            output = os.path.join(scratch, "golden.dat")
            data = generate(program, samples, answers, output, environment)
            digest = digests.get(checked_family, digests.get("any"))
            check(hashlib.sha256(data).hexdigest() == digest,
                  f"{os.path.basename(program)} {samples} {answers!r} sum, {checked_family} family")

print(f"examples: {checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
