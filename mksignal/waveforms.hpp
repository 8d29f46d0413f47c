// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// A sum holds this many tones at most.
constexpr std::size_t max_tones = 16;

// The parameters of every signal mksignal makes; each fill reads the ones
// it needs. A value whose _given flag is false takes no part in the
// arithmetic at all: an amplitude of 1 is not multiplied, an absent phase
// or offset is not added, so that -0.0 stays -0.0 where it was.
struct waveform {
    // The accumulated time advances by sample_interval a sample. The ideal
    // time of sample k is k / sample_rate, or k * sample_interval where
    // ideal_from_interval (a pulse, given its interval).
    double sample_interval;
    double sample_rate;

    // Tones and the chirp: one entry per -f (the chirp uses the first).
    std::size_t tones;
    double frequency[max_tones];
    double amplitude[max_tones];
    double phase[max_tones];

    // The chirp's phase is ((f0 + half_sweep * t) * t) * two_pi.
    double half_sweep;

    double duty;  // square and triangle
    double width; // pulse
    double delay;
    double period;
    std::uint64_t at; // impulse

    double offset_real;
    double offset_imag;

    // Sample k of the seed's noise of this power: the noise signal itself,
    // or, where noise_given, added to any other after its offset.
    double noise_power;
    std::uint64_t noise_seed;

    // prbs: the register's order, its first state (0 for all ones), and
    // the samples each symbol is held for.
    unsigned prbs_order;
    std::uint32_t prbs_state;
    unsigned samples_per_symbol;

    // The flags, together so that they pack: which of the values above
    // were given, and how the time and the tones are made.
    bool amplitude_given[max_tones];
    bool phase_given[max_tones];
    bool exponential; // cos + j sin instead of sin - j cos
    bool ideal_time;
    bool ideal_from_interval;
    bool delay_given;
    bool period_given;
    bool offset_given;
    bool noise_given;
};

// Fills count samples from sample first_sample on, whose accumulated time
// is elapsed_time, and returns the accumulated time after the last one, so
// that the next block continues the very chain of additions. Either part
// may be nullptr and is then not stored.
using waveform_fill = double(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                             double* real, double* imag, std::size_t count);

// The sum of the tones, each A sin(phase) - j A cos(phase) (or A cos + j A
// sin), phase = (f * t) * two_pi + p; offset added last.
waveform_fill fill_tone;
// The tone's arithmetic with the phase ((f0 + half_sweep * t) * t) * two_pi + p.
waveform_fill fill_chirp;
// A for u < duty, else -A; u = f * t - floor(f * t). Imaginary parts are
// +0.0 unless the offset has an imaginary part.
waveform_fill fill_square;
// Up from -A to A while u < duty, then back: (2u / duty - 1) A, then
// (1 - 2(u - duty) / (1 - duty)) A.
waveform_fill fill_triangle;
// (2u - 1) A, rising from -A to A.
waveform_fill fill_sawtooth;
// A at sample at, +0.0 elsewhere.
waveform_fill fill_impulse;
// A (1 without -a) while the time, less the delay and reduced modulo the
// period, is below the width; +0.0 elsewhere and before the delay.
waveform_fill fill_pulse_train;

// Sample k of the seed's noise, whatever the time.
waveform_fill fill_noise_signal;
// The order's maximal-length sequence as +1 (bit 0) and -1 (bit 1), each
// symbol samples_per_symbol samples; imaginary parts +0.0.
waveform_fill fill_prbs_signal;

// Adds the noise to count samples from first_sample on, where noise_given;
// either part may be nullptr and is then left out.
void add_wave_noise(const waveform& wave, std::uint64_t first_sample, double* real, double* imag,
                    std::size_t count);

// The phase of tone i at time t, in the order of the fill.
double tone_phase(const waveform& wave, std::size_t i, double t);
// The chirp's phase at time t, without the phase offset.
double chirp_phase(const waveform& wave, double t);

// The chirp's half_sweep: (f1 - f0) / last_time * 0.5, or 0 when the last
// sample is at time 0 (one sample or none), which holds f0.
double chirp_half_sweep(double f0, double f1, double last_time);

// The time of sample k: ideal, or accumulated_time as the chain gives it.
double sample_time(const waveform& wave, std::uint64_t k, double accumulated_time);
