// SPDX-License-Identifier: MIT
#pragma once

#include "common/error_number.hpp"
#include "mksignal/command_line.hpp"

// Makes the signal or converts the file the request names and writes it,
// with its SigMF metadata when asked. Returns the exit status 0; a failure
// ends the process in signal_failure with status 1 and one message.
int run_signal(const signal_request& request);

// Writes "mksignal: " and text to standard error and ends the process with
// status 1.
[[noreturn]] void signal_failure(const char* text);

// The programs' text for number under the name mksignal, with status 1;
// a file that cannot be created or written adds the system's reason
// (errno) after a colon.
[[noreturn]] void signal_error_exit(error_number number);
