// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Every step of time and phase must round to binary64; values kept in wider
// registers (x87 arithmetic) would move pulse edges and phases.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "double arithmetic must be evaluated in binary64: build with SSE2 arithmetic"
#endif

// Error numbers handed to error_exit, for both programs; mkgate never
// raises the two about frequency and phase.
enum error_number {
    error_usage,
    error_real_space,
    error_imag_space,
    error_create_file,
    error_count_range,
    error_write_file,
    error_output_is_stdout,
    error_zero_sampling_frequency,
    error_phase_range,
    no_error, // what a check or a fill returns when all is well
};

// Refuses answers that can give no signal, before any memory is touched.
using answer_check = error_number(double first_parameter, double second_parameter);

// Fills elements 0 to samples - 1 of real and imag from the two answers.
// Returns no_error, or the error that stopped it; nothing is written to
// any file then.
using fill_routine = error_number(double first_parameter, double second_parameter, double* real,
                                  double* imag, std::size_t samples);

// Everything that tells one generator from another.
struct generator_program {
    const char* name; // used in every message, never argv[0]
    const char* first_prompt;
    const char* second_prompt;
    answer_check* check; // nullptr when every pair of answers is good
    fill_routine* fill;
};

// Runs the whole generator: checks the arguments (samples output_file),
// obtains both buffers, asks the two questions, fills, writes the file and
// returns the exit status 0. Every failure ends the process in error_exit.
int generator_run(int argc, char** argv, const generator_program& program);

// Writes the message of error number, prefixed by the program's name, to
// standard error and ends the process with status 1.
[[noreturn]] void error_exit(error_number number);
