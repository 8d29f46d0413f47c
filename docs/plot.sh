#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/signals.png from files the programs write: a 50 Hz tone and a
# 20 ms gate, both sampled at 1 kHz, real and imaginary parts.
# Usage: docs/plot.sh [DIRECTORY_WITH_PROGRAMS]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
programs=${1:-build/release}
if ! command -v gnuplot >/dev/null; then
    echo "$0: gnuplot is missing; on Debian: apt-get install gnuplot-nox" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
samples=64

printf '50\n1000\n' | "$programs/mkphasor" $samples "$scratch/tone.dat" >/dev/null
printf '0.02\n0.001\n' | "$programs/mkgate" $samples "$scratch/gate.dat" >/dev/null

# One line per sample: index, real, imaginary.
to_columns() {
    od -A n -v -t f8 -w8 "$1" | awk -v n=$samples '
        { value[NR - 1] = $1 }
        END { for (k = 0; k < n; k++) print k, value[k], value[k + n] }'
}
to_columns "$scratch/tone.dat" >"$scratch/tone.txt"
to_columns "$scratch/gate.dat" >"$scratch/gate.txt"

gnuplot <<END
set terminal pngcairo size 900,560 font "sans,10"
set output "docs/signals.png"
set multiplot layout 2,1
set grid
set xlabel "sample"
set yrange [-1.2:1.2]
set xrange [0:63]
set key outside right
set title "mkphasor $samples: 50 Hz sampled at 1000 Hz"
plot "$scratch/tone.txt" using 1:2 with linespoints pt 7 ps 0.5 title "real (sine)", \
     "$scratch/tone.txt" using 1:3 with linespoints pt 7 ps 0.5 title "imag (-cosine)"
set title "mkgate $samples: width 0.02 s sampled every 0.001 s"
plot "$scratch/gate.txt" using 1:2 with steps lw 2 title "real", \
     "$scratch/gate.txt" using 1:3 with steps lw 2 title "imag"
unset multiplot
END
echo "wrote docs/signals.png"
