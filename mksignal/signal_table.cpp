// SPDX-License-Identifier: MIT
#include "mksignal/signal_table.hpp"

#include <cmath>

#include "mkgate/gate_fill.hpp"
#include "mkphasor/phasor_fill.hpp"

namespace {

double tone_interval(double, double sampling_frequency)
{
    return 1.0 / sampling_frequency;
}

double tone_rate(double, double sampling_frequency)
{
    return sampling_frequency;
}

bool tone_in_range(double test_frequency, double elapsed_time)
{
    return std::isfinite(phasor_phase(test_frequency, elapsed_time));
}

double pulse_interval(double, double sampling_time)
{
    return sampling_time;
}

double pulse_rate(double, double sampling_time)
{
    return 1.0 / sampling_time;
}

double pulse_fill(double pulse_width, double sampling_time, double elapsed_time, double* real,
                  double*, std::size_t count)
{
    if (real != nullptr)
        return fill_gate_block(pulse_width, sampling_time, elapsed_time, real, count);
    for (std::size_t k = 0; k < count; ++k)
        elapsed_time = sampling_time + elapsed_time;
    return elapsed_time;
}

const signal_kind signals[] = {
    {command_tone, "tone", tone_interval, tone_in_range, fill_phasor_block, false, true, tone_rate},
    {command_pulse, "pulse", pulse_interval, nullptr, pulse_fill, true, false, pulse_rate},
};

} // namespace

const signal_kind* find_signal(signal_command command)
{
    for (const signal_kind& kind : signals)
        if (kind.command == command)
            return &kind;
    return nullptr;
}
