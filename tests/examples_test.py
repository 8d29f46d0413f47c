#!/usr/bin/env python3
"""Runs the conversion scripts of docs/examples on real output files and
checks the results byte for byte, and checks the golden SHA-256 sums that
the README publishes. Usage: examples_test.py MKPHASOR MKGATE EXAMPLES_DIR"""
import hashlib
import json
import os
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


def generate(program, samples, answers, path):
    subprocess.run([program, str(samples), path], input=answers.encode(), check=True,
                   stdout=subprocess.DEVNULL)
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

    golden = [
        (mkphasor, 1024, "50\n1000\n",
         "c1eead4b3b4d3c7dd58e010edd46bd13033e7c69c234cbe33acfc0d23da8cf54"),
        (mkphasor, 65536, "440\n48000\n",
         "e27db1ee896099daade111f6c2dc24c1a696a3e291e16210b2d3970caf72d206"),
        (mkgate, 8, "0.5\n0.125\n",
         "ae7ad750b8e2777f4fb29939fd34be50d651ab467052cdfbd32c3fd60eb8aeb0"),
        (mkgate, 8, "0.3\n0.1\n",
         "045baf3fb8ade9c2108dd353ff18506bc9f4e6422300cafe9e6b9b7b88d902cb"),
    ]
    for program, samples, answers, digest in golden:
        output = os.path.join(scratch, "golden.dat")
        actual = hashlib.sha256(generate(program, samples, answers, output)).hexdigest()
        check(actual == digest, f"{os.path.basename(program)} {samples} {answers!r} sum")

print(f"examples: {checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
