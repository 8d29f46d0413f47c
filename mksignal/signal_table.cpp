// SPDX-License-Identifier: MIT
#include "mksignal/signal_table.hpp"

#include <cmath>
#include <cstring>

namespace {

constexpr std::uint64_t bit(option_id id)
{
    return std::uint64_t{1} << id;
}

// What every signal takes: the count, the format, the recording, threads,
// quiet and the output.
constexpr std::uint64_t run_options = bit(option_samples) | bit(option_format) | bit(option_sigmf)
    | bit(option_threads) | bit(option_quiet) | bit(option_output);
constexpr std::uint64_t timed_options = run_options | bit(option_ideal_time);
constexpr std::uint64_t tone_options = timed_options | bit(option_frequency) | bit(option_rate)
    | bit(option_amplitude) | bit(option_phase) | bit(option_offset) | bit(option_exp);
constexpr std::uint64_t shape_options = timed_options | bit(option_frequency) | bit(option_rate)
    | bit(option_amplitude) | bit(option_offset);

bool tones_in_range(const waveform& wave, double last_time, std::uint64_t last_index)
{
    const double t = sample_time(wave, last_index, last_time);
    for (std::size_t i = 0; i < wave.tones; ++i)
        if (!std::isfinite(tone_phase(wave, i, t)))
            return false;
    return true;
}

bool chirp_in_range(const waveform& wave, double last_time, std::uint64_t last_index)
{
    return std::isfinite(chirp_phase(wave, sample_time(wave, last_index, last_time)));
}

bool shape_in_range(const waveform& wave, double last_time, std::uint64_t last_index)
{
    return std::isfinite(wave.frequency[0] * sample_time(wave, last_index, last_time));
}

} // namespace

const signal_kind signal_kinds[] = {
    {command_tone, "tone",
     "-n SAMPLES -f FREQUENCY... -r RATE [-a A]... [-p P]... [--offset I,Q] [--exp]",
     "a complex tone, or the sum of several", tone_options,
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, tones_in_range,
     fill_tone, false, true},
    {command_chirp, "chirp",
     "-n SAMPLES -f F0 --to F1 -r RATE [-a A] [-p P] [--offset I,Q] [--exp]",
     "a linear sweep from F0 at time 0 to F1 at the last sample", tone_options | bit(option_to),
     bit(option_samples) | bit(option_frequency) | bit(option_to) | bit(option_rate),
     rate_from_rate, chirp_in_range, fill_chirp, false, true},
    {command_square, "square", "-n SAMPLES -f FREQUENCY -r RATE [--duty D] [-a A] [--offset I,Q]",
     "A while the period's fraction is below D, else -A", shape_options | bit(option_duty),
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_square, true, false},
    {command_triangle, "triangle",
     "-n SAMPLES -f FREQUENCY -r RATE [--duty D] [-a A] [--offset I,Q]",
     "from -A up to A (a fraction D of the period) and back", shape_options | bit(option_duty),
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_triangle, true, false},
    {command_sawtooth, "sawtooth", "-n SAMPLES -f FREQUENCY -r RATE [-a A] [--offset I,Q]",
     "rising from -A to A every period", shape_options,
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_sawtooth, true, false},
    {command_impulse, "impulse", "-n SAMPLES [--at K] [-a A] [-r RATE]",
     "A at sample K, zero elsewhere",
     run_options | bit(option_at) | bit(option_amplitude) | bit(option_rate), bit(option_samples),
     rate_optional, nullptr, fill_impulse, true, false},
    {command_pulse, "pulse", "-n SAMPLES -w WIDTH -t INTERVAL [--delay D] [--period P] [-a A]",
     "a rectangular pulse, or a train of them",
     timed_options | bit(option_width) | bit(option_interval) | bit(option_delay)
         | bit(option_period) | bit(option_amplitude),
     bit(option_samples) | bit(option_width) | bit(option_interval), rate_from_interval, nullptr,
     fill_pulse_train, true, false},
    {command_convert, "convert", "[-r RATE] INPUT", "an existing planar file in another format",
     bit(option_rate) | bit(option_format) | bit(option_sigmf) | bit(option_output), 0,
     rate_optional, nullptr, nullptr, false, false},
};

const std::size_t signal_kind_count = sizeof signal_kinds / sizeof signal_kinds[0];

const signal_kind* find_signal(signal_command command)
{
    for (const signal_kind& kind : signal_kinds)
        if (kind.command == command && kind.fill != nullptr)
            return &kind;
    return nullptr;
}

const signal_kind* find_signal_named(const char* name)
{
    for (const signal_kind& kind : signal_kinds)
        if (std::strcmp(kind.name, name) == 0)
            return &kind;
    return nullptr;
}
