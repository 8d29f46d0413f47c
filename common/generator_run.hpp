#pragma once

#include <cstddef>

// Every step of time and phase must round to binary64; values kept in wider
// registers (x87 arithmetic) would move pulse edges and phases.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "double arithmetic must be evaluated in binary64: build with SSE2 arithmetic"
#endif

// Error numbers handed to error_exit. Those below first_own_error belong to
// the run itself; a program numbers its own from first_own_error on.
enum error_number {
    error_usage = 0,
    error_real_space = 1,
    error_imag_space = 2,
    error_create_file = 3,
    error_count_range = 4,
    error_write_file = 5,
    error_output_is_stdout = 6,
    first_own_error = 7,
};

// What a fill routine returns when every sample was written.
constexpr int fill_complete = -1;

// Fills elements 0 to samples - 1 of real and imag from the two answers.
// Returns fill_complete, or one of the program's own error numbers when the
// answers cannot give a signal; nothing is written to any file then.
using fill_routine = int(double first_parameter, double second_parameter, double* real,
                         double* imag, std::size_t samples);

// Refuses answers that can give no signal, before any memory is touched:
// returns fill_complete, or one of the program's own error numbers.
using answer_check = int(double first_parameter, double second_parameter);

// Everything that tells one generator from another.
struct generator_program {
    const char* name;          // used in every message, never argv[0]
    const char* first_prompt;
    const char* second_prompt;
    answer_check* check;       // nullptr when every pair of answers is good
    fill_routine* fill;
    const char* const* own_messages; // texts of first_own_error and on
};

// Runs the whole generator: checks the arguments (samples output_file),
// obtains both buffers, asks the two questions, fills, writes the file and
// returns the exit status 0. Every failure ends the process in error_exit.
int generator_run(int argc, char** argv, const generator_program& program);

// Writes the message of error number, prefixed by the program's name, to
// standard error and ends the process with status 1.
[[noreturn]] void error_exit(int number);
