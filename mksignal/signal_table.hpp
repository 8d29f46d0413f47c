// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "mksignal/command_line.hpp"

// Fills count samples from the sample whose time is elapsed_time on, time
// advancing by sample_interval a sample, and returns the time after the
// last one. Either part may be nullptr and is then not computed; a signal
// whose imaginary parts stay +0.0 never writes them.
using block_fill = double(double first_parameter, double sample_interval, double elapsed_time,
                          double* real, double* imag, std::size_t count);

// Everything that tells one of mksignal's signals from another.
struct signal_kind {
    signal_command command;
    const char* name;
    // The time between samples, from the two parameters.
    double (*sample_interval)(double first_parameter, double second_parameter);
    // Whether a sample at elapsed_time can be computed; nullptr when every
    // time can. The magnitude of the time only grows from sample to sample,
    // so the last sample shows whether all of them can.
    bool (*in_range)(double first_parameter, double elapsed_time);
    block_fill* fill;
    bool imag_stays_zero;
    // Whether more threads than one make it faster by default: a fill that
    // costs less than writing its bytes leaves the writer as the limit.
    bool fill_is_costly;
    // Samples a second, for the SigMF description.
    double (*sample_rate)(double first_parameter, double second_parameter);
};

// The signal a command makes; nullptr for a command that makes none.
const signal_kind* find_signal(signal_command command);
