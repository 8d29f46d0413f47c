// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "mksignal/command_line.hpp"
#include "mksignal/waveforms.hpp"

// Where a signal's time comes from: -r RATE (an interval of 1 / RATE),
// -t INTERVAL, or nowhere (an optional -r then only names the rate in a
// SigMF recording).
enum rate_source { rate_from_rate, rate_from_interval, rate_optional };

// Everything that tells one of mksignal's signals from another; --help,
// the parser and the completion read the same rows. The fields keep the
// order a row reads in, at eight bytes of padding a row of a short table.
struct signal_kind { // NOLINT(clang-analyzer-optin.performance.Padding)
    signal_command command;
    const char* name;
    const char* usage;      // the options after the name, for --help
    const char* summary;    // one line for --help
    std::uint64_t options;  // the options it takes, as bits 1 << option_id
    std::uint64_t required; // those among them it cannot do without
    rate_source rate;
    // Whether sample last_index, at accumulated time last_time, can be
    // computed; nullptr when every sample can. The magnitude of the time
    // only grows, so the last sample shows whether all of them can.
    bool (*in_range)(const waveform& wave, double last_time, std::uint64_t last_index);
    waveform_fill* fill;
    // Real-valued: the imaginary parts stay +0.0 unless an offset or noise
    // gives them something.
    bool imag_stays_zero;
    // Whether more threads than one make it faster by default: a fill that
    // costs less than writing its bytes leaves the writer as the limit.
    bool fill_is_costly;
    // The signal's stated power, which --snr is measured against; nullptr
    // for a command that takes no noise.
    double (*power)(const waveform& wave);
};

// The signal a command makes; nullptr for a command that makes none.
const signal_kind* find_signal(signal_command command);
// The signal or command of that name; nullptr for none.
const signal_kind* find_signal_named(const char* name);
// Every row, in the order --help lists them.
extern const signal_kind signal_kinds[];
extern const std::size_t signal_kind_count;
