// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "common/generator_run.hpp"

// Fills real with 1.0 while elapsed_time < pulse_width and 0.0 from the
// first sample whose time reaches it, and imag with 0.0; elapsed_time
// advances by sampling_time per sample. Every pair of values gives a pulse.
error_number fill_gate(double pulse_width, double sampling_time, double* real, double* imag,
                       std::size_t samples);
