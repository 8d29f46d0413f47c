// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "mksignal/si_number.hpp"

// mksignal's signals, one row each. The parser, --help and the bash
// completion (which reads --help) all take a signal's name and options from
// its row, and the block engine calls its fill; a new signal is one row in
// signal_table.cpp and one fill.

// The most parameters a signal takes besides -n.
constexpr std::size_t max_parameters = 4;

// One option that gives a signal a parameter, e.g. -f, --frequency
// FREQUENCY. The letter must not be one every signal has (n F o j q h).
struct signal_option {
    char letter;
    const char* long_name;
    const char* value_name;
    // The line --help shows after the option.
    const char* help;
    // k M G for counts and frequencies, m u n for times.
    si_prefixes prefixes;
    // The complaint for a value of zero; nullptr when zero is allowed.
    const char* zero_complaint;
    // The text taken when the option is not given; nullptr when it must be.
    const char* default_text;
};

// Fills count samples from the sample whose time is elapsed_time on, time
// advancing by sample_interval a sample, and returns the time after the
// last one, by the very additions a loop from time 0 makes. Either part may
// be nullptr and is then not computed; a signal whose imaginary parts stay
// +0.0 is never asked for them.
using block_fill = double(const double* parameters, double sample_interval, double elapsed_time,
                          double* real, double* imag, std::size_t count);

struct signal_kind {
    const char* name;
    // What --help says the signal is, e.g. "a complex sinusoid".
    const char* summary;
    // In the order of the parameters the functions below are given.
    signal_option options[max_parameters];
    std::size_t option_count;
    // The time between samples and the samples a second (for the SigMF
    // description), from the parameters.
    double (*sample_interval)(const double* parameters);
    double (*sample_rate)(const double* parameters);
    // The parameter the rate is found from, and what the SigMF refusal of
    // a rate outside 1 to 1e12 calls it ("a rate", "1/INTERVAL").
    std::size_t rate_option;
    const char* rate_name;
    // Whether a sample at elapsed_time can be computed; nullptr when every
    // time can. The magnitude of the time only grows from sample to sample,
    // so the last sample shows whether all of them can.
    bool (*in_range)(const double* parameters, double elapsed_time);
    block_fill* fill;
    bool imag_stays_zero;
    // Whether more threads than one make it faster by default: a fill that
    // costs less than writing its bytes leaves the writer as the limit.
    bool fill_is_costly;
};

extern const signal_kind signal_table[];
extern const std::size_t signal_count;

// The row named name; nullptr for none.
const signal_kind* find_signal(const char* name);
