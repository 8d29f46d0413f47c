// SPDX-License-Identifier: MIT
#include "mkgate/gate_fill.hpp"

error_number fill_gate(double pulse_width, double sampling_time, double* real, double* imag,
                       std::size_t samples)
{
    // Time is accumulated by addition, so where sampling_time is not exact
    // in binary the edge falls where the sums cross the width.
    double elapsed_time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        real[k] = elapsed_time >= pulse_width ? 0.0 : 1.0;
        imag[k] = 0.0;
        elapsed_time = sampling_time + elapsed_time;
    }
    return no_error;
}
