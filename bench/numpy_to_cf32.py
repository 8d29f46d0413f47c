import sys
import numpy as np
data = np.fromfile(sys.argv[1], dtype="<f8")
samples = data.size // 2
out = np.empty(2 * samples, dtype="<f4")
out[0::2] = data[:samples]
out[1::2] = data[samples:]
out.tofile(sys.argv[2])
