// SPDX-License-Identifier: MIT
#include "mksignal/signal_table.hpp"

#include <cmath>
#include <cstring>

#include "mkgate/gate_fill.hpp"
#include "mkphasor/phasor_fill.hpp"

namespace {

// tone: parameters frequency, rate.

double tone_interval(const double* parameters)
{
    return 1.0 / parameters[1];
}

double tone_rate(const double* parameters)
{
    return parameters[1];
}

bool tone_in_range(const double* parameters, double elapsed_time)
{
    return std::isfinite(phasor_phase(parameters[0], elapsed_time));
}

double tone_fill(const double* parameters, double sampling_interval, double elapsed_time,
                 double* real, double* imag, std::size_t count)
{
    return fill_phasor_block(parameters[0], sampling_interval, elapsed_time, real, imag, count);
}

// pulse: parameters width, interval.

double pulse_interval(const double* parameters)
{
    return parameters[1];
}

double pulse_rate(const double* parameters)
{
    return 1.0 / parameters[1];
}

double pulse_fill(const double* parameters, double sampling_time, double elapsed_time, double* real,
                  double*, std::size_t count)
{
    if (real != nullptr)
        return fill_gate_block(parameters[0], sampling_time, elapsed_time, real, count);
    for (std::size_t k = 0; k < count; ++k)
        elapsed_time = sampling_time + elapsed_time;
    return elapsed_time;
}

} // namespace

const signal_kind signal_table[] = {
    {
        "tone",
        "a complex sinusoid",
        {
            {'f', "frequency", "FREQUENCY", "test frequency in Hz", count_prefixes, nullptr,
             nullptr},
            {'r', "rate", "RATE", "sampling frequency in Hz", count_prefixes,
             "the rate must not be zero", nullptr},
        },
        2,
        tone_interval,
        tone_rate,
        1,
        "a rate",
        tone_in_range,
        tone_fill,
        false,
        true,
    },
    {
        "pulse",
        "a rectangular pulse starting at time 0",
        {
            {'w', "width", "WIDTH", "pulse width in seconds", time_prefixes, nullptr, nullptr},
            {'t', "interval", "INTERVAL", "sampling interval in seconds", time_prefixes,
             "the interval must not be zero", nullptr},
        },
        2,
        pulse_interval,
        pulse_rate,
        1,
        "1/INTERVAL",
        nullptr,
        pulse_fill,
        true,
        false,
    },
};

const std::size_t signal_count = sizeof signal_table / sizeof signal_table[0];

const signal_kind* find_signal(const char* name)
{
    for (std::size_t i = 0; i < signal_count; ++i)
        if (std::strcmp(signal_table[i].name, name) == 0)
            return &signal_table[i];
    return nullptr;
}
