// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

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

// The same samples from a sample whose time is elapsed_time on, for a
// writer that makes them in blocks: the time after the last sample is
// returned, so that the next block continues the very chain of additions.
// Either part may be nullptr and is then not computed. The caller has
// checked the phases: a time whose phase is not finite gives a NaN.
double fill_phasor_block(double test_frequency, double sample_interval, double elapsed_time,
                         double* real, double* imag, std::size_t samples);
