// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>

#include "mksignal/sample_format.hpp"
#include "mksignal/signal_table.hpp"

enum signal_command { command_signal, command_convert, command_help, command_version };

// What the command line asks for: a signal of the table with its
// parameters in the order of its options, or a conversion, which takes a
// rate for the SigMF description when rate_given. The texts are kept as
// they were given, for the SigMF description.
struct signal_request {
    signal_command command;
    const signal_kind* signal; // for command_signal
    std::size_t samples;
    bool endless;     // -n inf
    unsigned threads; // 0 for the default
    bool quiet;
    double parameters[max_parameters];
    const char* parameter_texts[max_parameters];
    const char* samples_text;
    double rate;
    const char* rate_text;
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

// Writes what --help shows, every signal's usage and options from its row.
// The bash completion reads the sections it has: a line "NAME:" heads the
// options of one command, "every signal:" those all signals share.
void print_help(std::FILE* stream);
