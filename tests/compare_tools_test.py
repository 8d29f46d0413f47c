#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the arithmetic of bench/compare_tools.py that its accuracy table
rests on: ulp counts, the exact pulse edge, the reading of a pulse, and that
its model of mkphasor's phase is the programs' own (a sinusoid built the
programs' way measures within one ulp; one built from k / fs does not).
Usage: compare_tools_test.py BENCH_DIR"""
import importlib.util
import math
import sys

missing = [module for module in ("numpy", "mpmath") if importlib.util.find_spec(module) is None]
if missing:
    print(f"skipped: {' and '.join(missing)} not installed, the comparison script is not checked")
    sys.exit(0)

import mpmath  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, sys.argv[1])
import compare_tools as tools  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL", what)


mpmath.mp.prec = 113
one = mpmath.mpf(1)
# value, exact, significant bits, ulp
for value, exact, bits, want in (
        (1.0 + 2.0**-52, one, 53, 1.0),      # one step above 1
        (1.0, one + mpmath.mpf(2)**-53, 53, 0.5),
        (0.75 + 2.0**-53, mpmath.mpf(0.75), 53, 1.0),  # below 1 the step halves
        (-0.5, -mpmath.mpf(0.5) - mpmath.mpf(2)**-54, 53, 0.5),  # sign plays no part
        (1.0 + 2.0**-23, one, 24, 1.0),      # binary32
        (0.0, mpmath.mpf(0), 53, 0.0)):
    got = tools.ulp_error(value, exact, bits)
    check(got == want, f"ulp_error({value!r}, {exact}, {bits}) = {got}, not {want}")

for samples, width, interval, want in ((1 << 24, "0.25", "1e-7", 2500000),
                                       (8, "0.3", "0.1", 3),     # 3 * 0.1 is not below 0.3
                                       (2, "0.3", "0.1", 2),
                                       (8, "0", "0.1", 0)):
    got = tools.ideal_ones(samples, width, interval)
    check(got == want, f"ideal_ones({samples}, {width}, {interval}) = {got}, not {want}")

real = np.array([1.0, 1.0, 1.0 - 2.0**-31, 0.0, 0.0])
check(tools.pulse_accuracy(real, np.zeros(5), 5) == (3, 5, 2.0**-31, False),
      f"pulse_accuracy: {tools.pulse_accuracy(real, np.zeros(5), 5)}")
check(tools.pulse_accuracy(np.ones(4), np.array([0, 0, 1e-300, 0]), 4)[0::3] == (4, True),
      "pulse_accuracy of an all-ones pulse with one imaginary part")

samples = 5000
f, fs = float(tools.FREQUENCY), float(tools.RATE)
accumulated, ideal = [], []
elapsed = 0.0
for k in range(samples):
    accumulated.append((f * elapsed) * tools.TWO_PI)
    ideal.append(2 * math.pi * f * k / fs)
    elapsed += 1 / fs
for name, phases, bound in (("mkphasor", accumulated, 1.0), ("numpy", ideal, 1.0)):
    real = np.array([math.sin(p) for p in phases])
    imag = np.array([-math.cos(p) for p in phases])
    median, largest, _, _ = tools.tone_accuracy(name, real, imag, samples, 200)
    check(largest < bound, f"{name}'s own phase measures {largest} ulp at most")
# The programs' sinusoid held against numpy's phase is many ulp off.
real = np.array([math.sin(p) for p in accumulated])
imag = np.array([-math.cos(p) for p in accumulated])
check(tools.tone_accuracy("numpy", real, imag, samples, 200)[1] > 100,
      "the two phases are told apart")

print(f"comparison script: {len(failures)} failed")
sys.exit(1 if failures else 0)
