// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "mksignal/sample_format.hpp"

enum signal_command { command_tone, command_pulse, command_convert, command_help, command_version };

// What the command line asks for. For a tone the two parameters are the
// frequency and the rate, for a pulse the width and the interval; convert
// uses second_parameter as the rate when rate_given. The texts are kept as
// they were given, for the SigMF description.
struct signal_request {
    signal_command command;
    std::size_t samples;
    bool endless;     // -n inf
    unsigned threads; // 0 for the CPUs this process may run on
    bool quiet;
    double first_parameter;
    double second_parameter;
    const char* samples_text;
    const char* first_text;
    const char* second_text;
    bool rate_given;
    sample_format format;
    const char* format_text;
    bool sigmf;
    const char* output; // nullptr for standard output
    const char* input;
};

// Why a command line was refused: the option and the text it was given
// (both may be nullptr) and what is wrong with them.
struct usage_error {
    const char* option;
    const char* text;
    const char* complaint;
};

// Reads the command line into *request. Returns false with *error set on
// anything it cannot run; nothing has been touched then.
bool parse_command_line(int argc, char** argv, signal_request* request, usage_error* error);

// The text --help shows.
extern const char* const help_text;
