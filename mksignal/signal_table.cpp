// SPDX-License-Identifier: MIT
#include "mksignal/signal_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds the constant table that describes each signal: its texts, the options it accepts and
// requires, and the functions that check, fill and measure it. Option sets are 64-bit masks with
// one bit per option id, joined with | at compile time, so a row can extend a shared set. The
// small functions ahead of the table are reached through pointers in its rows. Callers get a row
// by command or by name, or walk the table themselves, as canonical_command does, and then act on
// its fields without a switch over the signals.
constexpr std::uint64_t bit(option_id id)
{
    // The 1 is widened before the shift: as a plain int it could not reach ids from 32 on. Ids
    // must stay below 64.
    return std::uint64_t{1} << id;
}

// What every signal takes: the count, the format, the recording, threads,
// quiet and the output.
constexpr std::uint64_t run_options = bit(option_samples) | bit(option_format) | bit(option_sigmf)
    | bit(option_threads) | bit(option_quiet) | bit(option_output);
// Noise added to a signal, and its seed.
constexpr std::uint64_t added_noise = bit(option_noise_power) | bit(option_snr) | bit(option_seed);
// For signals computed from a sample's time. Impulse, noise and prbs count samples instead, so
// their rows start from run_options and take no ideal-time option.
constexpr std::uint64_t timed_options = run_options | added_noise | bit(option_ideal_time);
constexpr std::uint64_t tone_options = timed_options | bit(option_frequency) | bit(option_rate)
    | bit(option_amplitude) | bit(option_phase) | bit(option_offset) | bit(option_exp);
constexpr std::uint64_t shape_options = timed_options | bit(option_frequency) | bit(option_rate)
    | bit(option_amplitude) | bit(option_offset);

// One tone with an infinite or NaN phase is enough to refuse the request, so each tone is tested,
// at the time of the last sample.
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

// The product is the number of periods elapsed at the last sample. A frequency of 1e300 at time
// 1e10 would give 1e310, beyond binary64, so the infinity makes this false.
bool shape_in_range(const waveform& wave, double last_time, std::uint64_t last_index)
{
    return std::isfinite(wave.frequency[0] * sample_time(wave, last_index, last_time));
}

// The stated powers: a tone's A^2 (1 without -a), summed over the tones;
// a square's A^2; a triangle's and a sawtooth's A^2 / 3; an impulse's and
// a pulse's A^2, the power of a sample where they are on; a PRBS's 1. The
// offset is not counted.
double squared_amplitude(const waveform& wave, std::size_t i)
{
    // The flag decides, not the stored value: amplitudes 0.5 and none given for two tones count as
    // 0.25 + 1 = 1.25 in tones_power.
    return wave.amplitude_given[i] ? wave.amplitude[i] * wave.amplitude[i] : 1.0;
}

double tones_power(const waveform& wave)
{
    double power = 0.0;
    for (std::size_t i = 0; i < wave.tones; ++i)
        power = power + squared_amplitude(wave, i);
    return power;
}

double amplitude_power(const waveform& wave)
{
    return squared_amplitude(wave, 0);
}

// The mean square of a value spread evenly from -A to A is A^2 / 3, whatever the duty, since both
// slopes of a triangle cover that range evenly. A = 3 gives 3.
double ramp_power(const waveform& wave)
{
    return squared_amplitude(wave, 0) / 3.0;
}

double unit_power(const waveform& /*wave*/)
{
    return 1.0;
}

} // namespace

// Fields are positional, and the two adjacent flags, imag_stays_zero then fill_is_costly, would
// swap without a compile error. The second mask, the required options, must be a subset of the
// first, or a signal would demand an option it refuses. A null function marks what a row does not
// have: a range check, a fill or a stated power. The prbs row names its noise options singly
// because its --seed sets the sequence's state, leaving the noise a seed option of its own.
const signal_kind signal_kinds[] = {
    {command_tone, "tone",
     "-n SAMPLES -f FREQUENCY... -r RATE [-a A]... [-p P]... [--offset I,Q] [--exp]",
     "a complex tone, or the sum of several", tone_options,
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, tones_in_range,
     fill_tone, false, true, tones_power},
    {command_chirp, "chirp",
     "-n SAMPLES -f F0 --to F1 -r RATE [-a A] [-p P] [--offset I,Q] [--exp]",
     "a linear sweep from F0 at time 0 to F1 at the last sample", tone_options | bit(option_to),
     bit(option_samples) | bit(option_frequency) | bit(option_to) | bit(option_rate),
     rate_from_rate, chirp_in_range, fill_chirp, false, true, amplitude_power},
    {command_square, "square", "-n SAMPLES -f FREQUENCY -r RATE [--duty D] [-a A] [--offset I,Q]",
     "A while the period's fraction is below D, else -A", shape_options | bit(option_duty),
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_square, true, false, amplitude_power},
    {command_triangle, "triangle",
     "-n SAMPLES -f FREQUENCY -r RATE [--duty D] [-a A] [--offset I,Q]",
     "from -A up to A (a fraction D of the period) and back", shape_options | bit(option_duty),
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_triangle, true, false, ramp_power},
    {command_sawtooth, "sawtooth", "-n SAMPLES -f FREQUENCY -r RATE [-a A] [--offset I,Q]",
     "rising from -A to A every period", shape_options,
     bit(option_samples) | bit(option_frequency) | bit(option_rate), rate_from_rate, shape_in_range,
     fill_sawtooth, true, false, ramp_power},
    {command_impulse, "impulse", "-n SAMPLES [--at K] [-a A] [-r RATE]",
     "A at sample K, zero elsewhere",
     run_options | added_noise | bit(option_at) | bit(option_amplitude) | bit(option_rate),
     bit(option_samples), rate_optional, nullptr, fill_impulse, true, false, amplitude_power},
    {command_pulse, "pulse", "-n SAMPLES -w WIDTH -t INTERVAL [--delay D] [--period P] [-a A]",
     "a rectangular pulse, or a train of them",
     timed_options | bit(option_width) | bit(option_interval) | bit(option_delay)
         | bit(option_period) | bit(option_amplitude),
     bit(option_samples) | bit(option_width) | bit(option_interval), rate_from_interval, nullptr,
     fill_pulse_train, true, false, amplitude_power},
    {command_noise, "noise", "-n SAMPLES --power P [--seed S] [-r RATE]",
     "circular complex Gaussian noise of power P",
     run_options | bit(option_power) | bit(option_seed) | bit(option_rate),
     bit(option_samples) | bit(option_power), rate_optional, nullptr, fill_noise_signal, false,
     true, nullptr},
    {command_prbs, "prbs", "-n SAMPLES --order N [--sps K] [--seed STATE] [-r RATE]",
     "a maximal-length sequence of order N as +1 and -1",
     run_options | bit(option_order) | bit(option_sps) | bit(option_seed) | bit(option_rate)
         | bit(option_noise_power) | bit(option_snr) | bit(option_noise_seed),
     bit(option_samples) | bit(option_order), rate_optional, nullptr, fill_prbs_signal, true, false,
     unit_power},
    {command_convert, "convert", "[-r RATE] INPUT", "an existing planar file in another format",
     bit(option_rate) | bit(option_format) | bit(option_sigmf) | bit(option_output)
         | bit(option_threads) | bit(option_quiet),
     0, rate_optional, nullptr, nullptr, false, false, nullptr},
};

const std::size_t signal_kind_count = sizeof signal_kinds / sizeof signal_kinds[0];

// Finds only signals that can be generated: convert has a null fill, so asking for it gives
// nullptr, as an unknown command does. run_generator uses the result unchecked, which holds
// because run_signal sends conversions elsewhere.
const signal_kind* find_signal(signal_command command)
{
    const signal_kind* const end = signal_kinds + signal_kind_count;
    const signal_kind* found = std::find_if(signal_kinds, end, [command](const signal_kind& kind) {
        return kind.command == command && kind.fill != nullptr;
    });
    return found == end ? nullptr : found;
}

// Unlike find_signal this also finds convert, which canonical_command takes as its starting row.
// The match is exact, including case: "Tone" or "ton" gives nullptr.
const signal_kind* find_signal_named(const char* name)
{
    const signal_kind* const end = signal_kinds + signal_kind_count;
    const signal_kind* found = std::find_if(signal_kinds, end, [name](const signal_kind& kind) {
        return std::strcmp(kind.name, name) == 0;
    });
    return found == end ? nullptr : found;
}
