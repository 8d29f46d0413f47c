// SPDX-License-Identifier: MIT
#include "mkgate/gate_fill.hpp"

#include <cstdint>
#include <cstring>

namespace {

// Fresh memory reads as zeros and takes no page until it is written, so a
// zero is stored only where the element holds something else: the long
// stretches of zeros of a pulse then cost no memory.
inline void ensure_zero(double* element)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, element, sizeof pattern);
    if (pattern != 0)
        *element = 0.0;
}

} // namespace

error_number fill_gate(double pulse_width, double sampling_time, double* real, double* imag,
                       std::size_t samples)
{
    // Time is accumulated by addition, so where sampling_time is not exact
    // in binary the edge falls where the sums cross the width.
    double elapsed_time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        if (elapsed_time >= pulse_width)
            ensure_zero(&real[k]);
        else
            real[k] = 1.0;
        ensure_zero(&imag[k]);
        elapsed_time = sampling_time + elapsed_time;
    }
    return no_error;
}
