// SPDX-License-Identifier: MIT
#include "mkphasor/phasor_fill.hpp"

#include <cmath>

error_number fill_phasor(double test_frequency, double sampling_frequency, double* real,
                         double* imag, std::size_t samples)
{
    // Refused whatever the count, even 0: no interval follows from it.
    if (sampling_frequency == 0.0)
        return error_zero_sampling_frequency;
    const double sample_interval = 1.0 / sampling_frequency;

    // Time is accumulated by addition, not k times the interval, so the
    // rounding of every addition carries into the later samples.
    double elapsed_time = 0.0;
    for (std::size_t k = 0; k < samples; ++k) {
        const double phase = phasor_phase(test_frequency, elapsed_time);
        if (!std::isfinite(phase))
            return error_phase_range;
        double sine;
        double cosine;
        sine_and_cosine(phase, &sine, &cosine);
        real[k] = sine;
        imag[k] = -cosine;
        elapsed_time = elapsed_time + sample_interval;
    }
    return no_error;
}
