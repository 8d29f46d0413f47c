// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>

#include "mksignal/sample_format.hpp"

#include "mksignal/waveforms.hpp"

enum signal_command {
    command_tone,
    command_chirp,
    command_square,
    command_triangle,
    command_sawtooth,
    command_impulse,
    command_pulse,
    command_noise,
    command_prbs,
    command_convert,
    command_help,
    command_version,
};

// Every option of every command; a signal's row names those it takes.
enum option_id {
    option_samples,
    option_frequency,
    option_to,
    option_rate,
    option_width,
    option_interval,
    option_amplitude,
    option_phase,
    option_offset,
    option_exp,
    option_duty,
    option_at,
    option_delay,
    option_period,
    option_power,
    option_order,
    option_sps,
    option_seed,
    option_noise_power,
    option_snr,
    option_noise_seed,
    option_ideal_time,
    option_format,
    option_sigmf,
    option_threads,
    option_quiet,
    option_output,
    option_count,
};

// An option as it was given, for the SigMF description.
struct given_option {
    option_id id;
    const char* text; // nullptr for a flag
};

constexpr std::size_t max_given = 96;

// What the command line asks for: the signal's parameters in wave, the
// run's in the rest. The texts are kept as they were given, for the SigMF
// description.
struct signal_request {
    waveform wave;
    given_option given[max_given];
    std::size_t given_count;
    std::size_t samples;
    double to_frequency; // a chirp's F1
    double rate;         // samples a second, where rate_given
    const char* samples_text;
    const char* format_text;
    const char* output; // nullptr for standard output
    const char* input;
    signal_command command;
    sample_format format;
    unsigned threads; // 0 for the CPUs this process may run on
    bool endless;     // -n inf
    bool quiet;
    bool rate_given;
    bool sigmf;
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

// Writes the text --help shows.
void write_help(std::FILE* stream);

// The option's name as it is shown: "-f" or "--to".
const char* option_text(option_id id);
