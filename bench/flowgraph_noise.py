# SPDX-License-Identifier: MIT
"""A flow graph's Gaussian noise source into a file sink: SAMPLES of complex
noise of amplitude 1 from SEED as interleaved complex float32, the yardstick
for mksignal noise -F cf32. KIND is "noise" (a fresh draw a sample) or
"fast" (draws from a table of 65536 values made at start).

    flowgraph_noise.py KIND SAMPLES SEED OUTPUT
"""
import sys

from gnuradio import analog, blocks, gr

kind, samples, seed, output = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
graph = gr.top_block()
if kind == "fast":
    source = analog.fastnoise_source_c(analog.GR_GAUSSIAN, 1.0, seed, 1 << 16)
else:
    source = analog.noise_source_c(analog.GR_GAUSSIAN, 1.0, seed)
head = blocks.head(gr.sizeof_gr_complex, samples)
sink = blocks.file_sink(gr.sizeof_gr_complex, output, False)
graph.connect(source, head, sink)
graph.run()
