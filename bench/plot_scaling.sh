#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Draws docs/scaling.png from docs/scaling.txt (written by
# bench/compare.py --scaling docs/scaling.txt): time per sample and peak
# memory against the sample count, for both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v gnuplot >/dev/null; then
    echo "$0: gnuplot is missing; on Debian: apt-get install gnuplot-nox" >&2
    exit 1
fi
gnuplot <<'END'
set terminal pngcairo size 900,420 font "sans,10"
set output "docs/scaling.png"
set multiplot layout 1,2
set logscale x 2
set format x "2^{%L}"
set grid
set key top right
set xlabel "samples"
set title "wall time per sample (whole process)"
set ylabel "ns per sample"
set logscale y
plot "docs/scaling.txt" using 2:4 with linespoints pt 7 title "mkphasor", \
     "" using 2:7 with linespoints pt 5 title "mkgate"
set title "peak resident memory"
set ylabel "MiB"
set key top left
plot "docs/scaling.txt" using 2:($5/1024) with linespoints pt 7 title "mkphasor", \
     "" using 2:($8/1024) with linespoints pt 5 title "mkgate", \
     "" using 2:(16.0*$2/1048576 + 4) with lines dt 2 title "16 B/sample + 4 MiB"
unset multiplot
END
echo "wrote docs/scaling.png"
