#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An independent model of the noise and PRBS signals, compared bit for bit
with the fills as a small probe program prints them.

    signal_model_noise_prbs.py PROBE [MANUAL]  compare, one line a failure
    signal_model_noise_prbs.py --vectors       print the test vectors

With MANUAL (roff), the test vectors it prints are checked as well.

The noise is Philox4x32-10 in Python integers, two uniforms in (0, 1] and
Box-Muller through math.log, math.sqrt, math.cos and math.sin. The PRBS
takes another road than a shift register: bit j is a sum of the initial
bits picked by x^(j+n) modulo the recurrence's polynomial, so a far start
costs a few polynomial products here too. Each polynomial is proved
primitive (x has order 2^n - 1), which is what makes the period 2^n - 1.
"""
import math
import struct
import subprocess
import sys

MASK32 = 0xFFFFFFFF
TWO_PI = struct.unpack("<d", struct.pack("<Q", 0x401921FB54442D18))[0]


def philox4x32_10(counter, key):
    c0, c1, c2, c3 = counter
    k0, k1 = key
    for _ in range(10):
        p0 = 0xD2511F53 * c0
        p1 = 0xCD9E8D57 * c2
        c0, c1, c2, c3 = (p1 >> 32) ^ c1 ^ k0, p1 & MASK32, (p0 >> 32) ^ c3 ^ k1, p0 & MASK32
        k0 = (k0 + 0x9E3779B9) & MASK32
        k1 = (k1 + 0xBB67AE85) & MASK32
    return c0, c1, c2, c3


def uniform(high, low):
    return (((high << 32 | low) >> 11) + 1) * 2.0**-53


def noise(seed, power, k):
    w = philox4x32_10((k & MASK32, k >> 32, 0, 0), (seed & MASK32, seed >> 32))
    u1 = uniform(w[1], w[0])
    u2 = uniform(w[3], w[2])
    radius = math.sqrt(-2.0 * math.log(u1))
    angle = TWO_PI * u2
    magnitude = math.sqrt(power * 0.5) * radius
    return magnitude * math.cos(angle), magnitude * math.sin(angle)


# order: m of x^order + x^m + 1; the new bit is stage order XOR stage m.
PRBS_TAPS = {7: 6, 9: 5, 11: 9, 15: 14, 20: 3, 23: 18, 31: 28}


def poly_mod(a, c, n):
    for bit in range(a.bit_length() - 1, n - 1, -1):
        if a >> bit & 1:
            a ^= c << (bit - n)
    return a


def poly_mul_mod(a, b, c, n):
    product = 0
    while b:
        if b & 1:
            product ^= a
        a <<= 1
        b >>= 1
    return poly_mod(product, c, n)


def x_power_mod(e, c, n):
    result, base = 1, 2
    while e:
        if e & 1:
            result = poly_mul_mod(result, base, c, n)
        base = poly_mul_mod(base, base, c, n)
        e >>= 1
    return result


def recurrence_polynomial(n):
    # b[t+n] = b[t] + b[t+n-m]
    return 1 << n | 1 << (n - PRBS_TAPS[n]) | 1


def prime_factors(value):
    factors, d = set(), 2
    while d * d <= value:
        while value % d == 0:
            factors.add(d)
            value //= d
        d += 1
    if value > 1:
        factors.add(value)
    return factors


def is_primitive(n):
    c = recurrence_polynomial(n)
    period = 2**n - 1
    return x_power_mod(period, c, n) == 1 and all(
        x_power_mod(period // q, c, n) != 1 for q in prime_factors(period))


def prbs_bit(n, state, j):
    """Bit j (from 0) of the sequence from register state; stage i is bit
    i - 1, so s[t] = stage n - t for t < n and s[t + n] is new bit t."""
    initial = [state >> (n - 1 - t) & 1 for t in range(n)]
    picks = x_power_mod(j + n, recurrence_polynomial(n), n)
    return sum(initial[t] for t in range(n) if picks >> t & 1) & 1


def prbs(n, state, per_symbol, k):
    return -1.0 if prbs_bit(n, state or 2**n - 1, k // per_symbol) else 1.0


def prbs_run(n, state, per_symbol, first, count):
    """The same samples by stepping the recurrence from the first symbol."""
    start = state or 2**n - 1
    j0 = first // per_symbol
    history = [prbs_bit(n, start, j0 - n + t) if j0 - n + t >= 0 else
               start >> (n - 1 - (j0 - n + t + n)) & 1 for t in range(n)]
    symbols = []
    last = (first + count - 1) // per_symbol if count else j0 - 1
    for _ in range(j0, last + 1):
        bit = history[-n] ^ history[-PRBS_TAPS[n]]
        history.append(bit)
        symbols.append(-1.0 if bit else 1.0)
    return [symbols[(first + i) // per_symbol - j0] for i in range(count)]


def bits(value):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


NOISE_CASES = [
    # seed, power, first, count
    (0, 1.0, 0, 64),
    (1, 1.0, 0, 16),
    (0x0123456789ABCDEF, 2.5, 0, 16),
    (2**64 - 1, 1e-6, 2**32 - 8, 16),
    (42, 1e6, 2**64 - 8, 8),
    (7, 0.0, 100, 4),
    (0, 1.0, 1000003, 32),
]

PRBS_CASES = [
    # order, state, samples a symbol, first, count
    (7, 0, 1, 0, 300),
    (9, 0, 1, 0, 40),
    (11, 0, 3, 0, 40),
    (15, 0x1234, 1, 0, 40),
    (20, 0, 1, 0, 40),
    (23, 0, 2, 5, 40),
    (31, 0, 1, 0, 64),
    (31, 0x5A5A5A5A, 4, 10**15 + 3, 40),
    (31, 0, 1, 2**31 - 40, 80),
    (31, 0x1234567, 3, 3 * (2**30 + 2**29) - 1, 40),
    (23, 1, 1, 2**63 + 11, 40),
    (7, 0x7F, 5, 2**64 - 20, 20),
    (15, 0, 1000, 2**40 + 999, 3000),
]


def probe_lines(probe, arguments):
    result = subprocess.run([probe] + [str(a) for a in arguments], capture_output=True,
                            text=True, check=True)
    return result.stdout.splitlines()


def first_difference(expected, actual):
    for i, (e, a) in enumerate(zip(expected, actual)):
        if e != a:
            return "sample %d: expected %s, got %s" % (i, e, a)
    if len(expected) != len(actual):
        return "expected %d samples, got %d" % (len(expected), len(actual))
    return None


def manual_failures(path):
    """The noise and PRBS test vectors of a manual page, against the model."""
    failures, seed, found = [], None, 0
    with open(path, encoding="utf-8") as manual:
        for line in manual:
            line = line.replace("\\-", "-")
            words = line.split()
            if line.startswith("seed "):
                seed = int(words[1].rstrip(":"))
                words = words[2:]
            if len(words) >= 3 and words[0].startswith("k=") and seed is not None:
                k = int(words[0][2:])
                re, im = noise(seed, 1.0, k)
                found += 1
                if words[1:3] != [bits(re), bits(im)]:
                    failures.append("manual: seed %d sample %d is %s %s" % (seed, k, words[1], words[2]))
            elif len(words) == 2 and words[0].isdigit() and int(words[0]) in PRBS_TAPS:
                n = int(words[0])
                want = "".join(str(prbs_bit(n, 2**n - 1, j)) for j in range(len(words[1])))
                found += 1
                if words[1] != want:
                    failures.append("manual: order %d begins %s, not %s" % (n, want, words[1]))
    if found < 8 + len(PRBS_TAPS):
        failures.append("manual: %d test vectors found in %s" % (found, path))
    return failures


def compare(probe, manual):
    failures = manual_failures(manual) if manual else []
    for n in PRBS_TAPS:
        if not is_primitive(n):
            failures.append("x^%d + x^%d + 1 is not primitive" % (n, PRBS_TAPS[n]))
    for seed, power, first, count in NOISE_CASES:
        expected = []
        added = []
        for k in range(first, first + count):
            re, im = noise(seed, power, k)
            expected.append(bits(re) + " " + bits(im))
            added.append(bits(0.5 + re) + " " + bits(-0.25 + im))
        for mode, want in (("noise", expected), ("add", added)):
            arguments = [mode, seed, repr(power), first, count]
            difference = first_difference(want, probe_lines(probe, arguments))
            if difference:
                failures.append("%s: %s" % (" ".join(map(str, arguments)), difference))
    for n, state, per_symbol, first, count in PRBS_CASES:
        stepped = [bits(v) for v in prbs_run(n, state, per_symbol, first, count)]
        direct = [bits(prbs(n, state, per_symbol, first + i)) for i in range(0, count, 97)]
        if stepped[::97] != direct:
            failures.append("model: stepping and x^j disagree for order %d" % n)
        arguments = ["prbs", n, state, per_symbol, first, count]
        difference = first_difference(stepped, probe_lines(probe, arguments))
        if difference:
            failures.append("%s: %s" % (" ".join(map(str, arguments)), difference))
    for failure in failures:
        print(failure)
    print("%d noise and %d PRBS cases, %d failures" %
          (len(NOISE_CASES), len(PRBS_CASES), len(failures)))
    return 1 if failures else 0


def print_vectors():
    for seed in (0, 1):
        print("noise seed %d power 1:" % seed)
        for k in range(4):
            re, im = noise(seed, 1.0, k)
            print("  %d  %s %s  (%.17g, %.17g)" % (k, bits(re), bits(im), re, im))
    for n in PRBS_TAPS:
        print("prbs %2d from all ones, first 32 bits: %s" %
              (n, "".join(str(prbs_bit(n, 2**n - 1, j)) for j in range(32))))


if __name__ == "__main__":
    if sys.argv[1:] == ["--vectors"]:
        print_vectors()
        sys.exit(0)
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(compare(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else None))
