// SPDX-License-Identifier: MIT
#pragma once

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
    error_output_is_terminal,
    error_zero_sampling_frequency,
    error_phase_range,
    error_read_file, // mksignal convert's input
    no_error,        // what a fill or a step of the run returns when all is well
};

// The text printed after "<program>: " for an error number; for
// error_usage the programs print their usage lines instead.
const char* error_text(error_number number);
