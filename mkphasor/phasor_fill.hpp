// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstddef>

#include <math.h>

#include "common/generator_run.hpp"

// The binary64 nearest 2 pi, bit pattern 0x401921FB54442D18.
constexpr double two_pi = 6.283185307179586;

// Fills real with the sine and imag with the negated cosine of
// (test_frequency * elapsed_time) * two_pi, elapsed_time advancing by
// 1 / sampling_frequency per sample. Refuses a zero sampling frequency
// before anything is computed, and then any phase that is not finite.
error_number fill_phasor(double test_frequency, double sampling_frequency, double* real,
                         double* imag, std::size_t samples);

// The phase of a sample at elapsed_time, in the order of the loop.
inline double phasor_phase(double test_frequency, double elapsed_time)
{
    return (test_frequency * elapsed_time) * two_pi;
}

// One call gives the same bits as sin and cos apart, at close to the cost
// of one of them; mksignal's tones take the very same values.
inline void sine_and_cosine(double phase, double* sine, double* cosine)
{
#if defined(__GLIBC__)
    sincos(phase, sine, cosine);
#else
    *sine = std::sin(phase);
    *cosine = std::cos(phase);
#endif
}
