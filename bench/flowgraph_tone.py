# SPDX-License-Identifier: MIT
"""A flow graph's signal source into a file sink: SAMPLES of a complex tone
of FREQUENCY at RATE as interleaved complex float32, the yardstick for
mksignal tone -F cf32.

    flowgraph_tone.py SAMPLES FREQUENCY RATE OUTPUT
"""
import sys

from gnuradio import analog, blocks, gr

samples, frequency, rate, output = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
graph = gr.top_block()
source = analog.sig_source_c(rate, analog.GR_SIN_WAVE, frequency, 1.0, 0.0)
head = blocks.head(gr.sizeof_gr_complex, samples)
sink = blocks.file_sink(gr.sizeof_gr_complex, output, False)
graph.connect(source, head, sink)
graph.run()
