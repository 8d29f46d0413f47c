// SPDX-License-Identifier: MIT
#include "mkphasor/phasor_fill.hpp"

#include <cmath>

#include <math.h>

namespace {

// One call gives the same bits as sin and cos apart, at close to the cost
// of one of them.
inline void sine_and_cosine(double phase, double* sine, double* cosine)
{
#if defined(__GLIBC__)
    sincos(phase, sine, cosine);
#else
    *sine = std::sin(phase);
    *cosine = std::cos(phase);
#endif
}

} // namespace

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

double fill_phasor_block(double test_frequency, double sample_interval, double elapsed_time,
                         double* real, double* imag, std::size_t samples)
{
    // Three loops, so that a part nobody asked for costs nothing.
    if (real != nullptr && imag != nullptr) {
        for (std::size_t k = 0; k < samples; ++k) {
            double sine;
            double cosine;
            sine_and_cosine(phasor_phase(test_frequency, elapsed_time), &sine, &cosine);
            real[k] = sine;
            imag[k] = -cosine;
            elapsed_time = elapsed_time + sample_interval;
        }
    } else if (real != nullptr) {
        for (std::size_t k = 0; k < samples; ++k) {
            real[k] = std::sin(phasor_phase(test_frequency, elapsed_time));
            elapsed_time = elapsed_time + sample_interval;
        }
    } else if (imag != nullptr) {
        for (std::size_t k = 0; k < samples; ++k) {
            imag[k] = -std::cos(phasor_phase(test_frequency, elapsed_time));
            elapsed_time = elapsed_time + sample_interval;
        }
    }
    return elapsed_time;
}
