#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/engine_scaling.png from docs/engine_scaling.txt (written by
# bench/engine_compare.py --growth docs/engine_scaling.txt): wall time per
# sample and peak memory against the sample count, for mksignal tone -F
# cf32 on its default threads and on one, beside mkphasor.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v gnuplot >/dev/null; then
    echo "$0: gnuplot is missing; on Debian: apt-get install gnuplot-nox" >&2
    exit 1
fi
gnuplot <<'END'
set terminal pngcairo size 900,420 font "sans,10"
set output "docs/engine_scaling.png"
set multiplot layout 1,2
set logscale x 2
set format x "2^{%L}"
set grid
set key top right
set xlabel "samples"
set title "wall time per sample (whole process)"
set ylabel "ns per sample"
set logscale y
plot "docs/engine_scaling.txt" using 2:($3*1e9/$2) with linespoints pt 7 title "mksignal tone cf32", \
     "" using 2:($5*1e9/$2) with linespoints pt 5 title "mksignal tone cf32 -j 1", \
     "" using 2:($7*1e9/$2) with linespoints pt 9 title "mkphasor (planar)"
set title "peak resident memory"
set ylabel "MiB"
set key top left
plot "docs/engine_scaling.txt" using 2:($4/1024) with linespoints pt 7 title "mksignal tone cf32", \
     "" using 2:($6/1024) with linespoints pt 5 title "mksignal tone cf32 -j 1", \
     "" using 2:($8/1024) with linespoints pt 9 title "mkphasor (planar)"
unset multiplot
END
echo "wrote docs/engine_scaling.png"
