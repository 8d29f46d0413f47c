#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/test_bench.png from files mksignal writes, read back with
# numpy: a chirp's spectrogram, the noise's histogram beside the Gaussian
# it should follow, and a PRBS's circular autocorrelation.
# Usage: docs/plot_test_bench.sh [DIRECTORY_WITH_MKSIGNAL]   (default build/release)
# PYTHON names an interpreter with numpy (default python3).
set -euo pipefail
cd "$(dirname "$0")/.."
programs=${1:-build/release}
python=${PYTHON:-python3}
if ! command -v gnuplot >/dev/null; then
    echo "$0: gnuplot is missing; on Debian: apt-get install gnuplot-nox" >&2
    exit 1
fi
if ! "$python" -c 'import numpy' 2>/dev/null; then
    echo "$0: $python has no numpy; on Debian: apt-get install python3-numpy" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$programs/mksignal" chirp -n 48k -f 0 --to 20k -r 48k -F cf32 -q -o "$scratch/chirp.cf32"
"$programs/mksignal" noise -n 1Mi --power 2 --seed 7 -F cf32 -q -o "$scratch/noise.cf32"
"$programs/mksignal" prbs -n 254 --order 7 -F cf32 -q -o "$scratch/prbs.cf32"

"$python" - "$scratch" <<'END'
import sys
import numpy as np

scratch = sys.argv[1]
def samples(name):
    return np.fromfile("%s/%s.cf32" % (scratch, name), dtype=np.complex64).astype(np.complex128)

# Spectrogram: 256-point windowed FFTs every 256 samples, in dB.
chirp = samples("chirp")
frames = chirp[: len(chirp) // 256 * 256].reshape(-1, 256) * np.hanning(256)
power = 20 * np.log10(np.abs(np.fft.fftshift(np.fft.fft(frames, axis=1), axes=1)) + 1e-12)
with open(scratch + "/spectrogram.txt", "w") as out:
    for i, row in enumerate(power):
        for j, value in enumerate(row):
            out.write("%g %g %g\n" % (i * 256 / 48000, (j - 128) * 48000 / 256 / 1000, value))
        out.write("\n")

# Histogram of the real parts against N(0, P/2), P = 2.
noise = samples("noise")
counts, edges = np.histogram(noise.real, bins=80, range=(-4, 4), density=True)
centres = (edges[:-1] + edges[1:]) / 2
gauss = np.exp(-centres**2 / 2) / np.sqrt(2 * np.pi)
np.savetxt(scratch + "/histogram.txt", np.column_stack([centres, counts, gauss]))
print("noise: mean %.4g%+.4gj, power %.5f, corr(I, Q) %.2g" % (
    noise.real.mean(), noise.imag.mean(), np.mean(np.abs(noise) ** 2),
    np.corrcoef(noise.real, noise.imag)[0, 1]))

# Circular autocorrelation of one period: 127 at lag 0, -1 elsewhere.
prbs = samples("prbs").real[:127]
lags = np.arange(-127, 128)
correlation = [np.dot(prbs, np.roll(prbs, lag)) for lag in lags]
np.savetxt(scratch + "/autocorrelation.txt", np.column_stack([lags, correlation]))
print("prbs 7: period repeats %s, autocorrelation at lags 1..126: %s" % (
    bool(np.array_equal(samples("prbs").real[:127], samples("prbs").real[127:])),
    sorted(set(int(c) for c in correlation[128:254]))))
END

gnuplot <<END
set terminal pngcairo size 1200,380 font "sans,10"
set output "docs/test_bench.png"
set multiplot layout 1,3
set title "chirp 0 to 20 kHz at 48 kHz: spectrogram (dB)"
set xlabel "time (s)"
set ylabel "frequency (kHz)"
set yrange [-24:24]
set cbrange [-80:50]
unset key
plot "$scratch/spectrogram.txt" using 1:2:3 with image
set title "noise, power 2: real parts, 2^{20} samples"
set xlabel "value"
set ylabel "density"
set autoscale
set key top right
plot "$scratch/histogram.txt" using 1:2 with boxes title "mksignal noise", \
     "" using 1:3 with lines lw 2 title "N(0, 1)"
set title "PRBS order 7: circular autocorrelation"
set xlabel "lag (symbols)"
set ylabel "sum of products"
unset key
plot "$scratch/autocorrelation.txt" using 1:2 with impulses lw 1
unset multiplot
END
echo "wrote docs/test_bench.png"
