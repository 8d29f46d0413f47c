# SPDX-License-Identifier: MIT
"""numpy's Generator.normal as complex noise of power 1: SAMPLES complex64
from SEED (PCG64 under default_rng), written with tofile, the yardstick for
mksignal noise -F cf32.

    numpy_noise.py SAMPLES SEED OUTPUT
"""
import sys

import numpy as np

samples, seed, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
pairs = np.random.default_rng(seed).normal(0.0, np.sqrt(0.5), 2 * samples)
pairs.view(np.complex128).astype(np.complex64).tofile(output)
