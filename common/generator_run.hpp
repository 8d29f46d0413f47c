// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "common/error_number.hpp"

// Every step of time and phase must round to binary64; values kept in wider
// registers (x87 arithmetic) would move pulse edges and phases.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "double arithmetic must be evaluated in binary64: build with SSE2 arithmetic"
#endif

// Fills elements 0 to samples - 1 of real and imag from the two answers.
// Returns no_error, or the error that stopped it; nothing is written to
// any file then. A pair of answers that can give no signal is refused
// first, before anything is computed.
using fill_routine = error_number(double first_parameter, double second_parameter, double* real,
                                  double* imag, std::size_t samples);

// Everything that tells one generator from another.
struct generator_program {
    const char* name; // used in every message, never argv[0]
    const char* first_prompt;
    const char* second_prompt;
    fill_routine* fill;
    bool imag_stays_zero; // the fill leaves every imaginary part +0.0
};

// Runs the whole generator: checks the arguments (samples output_file),
// obtains both buffers, asks the two questions, fills, writes the file and
// returns the exit status 0. Every failure ends the process in error_exit.
int generator_run(int argc, char** argv, const generator_program& program);

// Writes the message of error number, prefixed by the program's name, to
// standard error and ends the process with status 1.
[[noreturn]] void error_exit(error_number number);
