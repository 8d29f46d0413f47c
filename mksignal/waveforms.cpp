// SPDX-License-Identifier: MIT
#include "mksignal/waveforms.hpp"

#include <cmath>

#include <math.h>

#include "mkphasor/phasor_fill.hpp"
#include "mksignal/noise.hpp"
#include "mksignal/prbs.hpp"

namespace {

// The loop every fill shares: the time of each sample, the part or parts
// asked for, and the chain of additions that goes on whichever time is used.
template <typename sample_value>
double fill_samples(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                    double* real, double* imag, std::size_t count, sample_value value)
{
    for (std::size_t i = 0; i < count; ++i) {
        double re;
        double im;
        value(sample_time(wave, first_sample + i, elapsed_time), first_sample + i, &re, &im);
        if (real != nullptr)
            real[i] = re;
        if (imag != nullptr)
            imag[i] = im;
        elapsed_time = elapsed_time + wave.sample_interval;
    }
    return elapsed_time;
}

// One tone's two parts from its phase, scaled where an amplitude was given.
inline void tone_parts(const waveform& wave, std::size_t i, double phase, double* re, double* im)
{
    double sine;
    double cosine;
    sine_and_cosine(phase, &sine, &cosine);
    if (wave.exponential) {
        *re = cosine;
        *im = sine;
    } else {
        *re = sine;
        *im = -cosine;
    }
    if (wave.amplitude_given[i]) {
        *re = wave.amplitude[i] * *re;
        *im = wave.amplitude[i] * *im;
    }
}

inline void add_offset(const waveform& wave, double* re, double* im)
{
    if (wave.offset_given) {
        *re = *re + wave.offset_real;
        *im = *im + wave.offset_imag;
    }
}

// A real-valued shape's sample: scaled, then offset; its imaginary part
// is +0.0 plus the offset's.
inline void real_sample(const waveform& wave, double value, double* re, double* im)
{
    *re = wave.amplitude_given[0] ? wave.amplitude[0] * value : value;
    *im = 0.0;
    add_offset(wave, re, im);
}

// The fraction of a period at time t.
inline double period_fraction(const waveform& wave, double t)
{
    const double cycles = wave.frequency[0] * t;
    return cycles - std::floor(cycles);
}

} // namespace

double sample_time(const waveform& wave, std::uint64_t k, double accumulated_time)
{
    if (!wave.ideal_time)
        return accumulated_time;
    const auto index = static_cast<double>(k);
    return wave.ideal_from_interval ? index * wave.sample_interval : index / wave.sample_rate;
}

double tone_phase(const waveform& wave, std::size_t i, double t)
{
    const double phase = (wave.frequency[i] * t) * two_pi;
    return wave.phase_given[i] ? phase + wave.phase[i] : phase;
}

double chirp_phase(const waveform& wave, double t)
{
    return ((wave.frequency[0] + wave.half_sweep * t) * t) * two_pi;
}

double chirp_half_sweep(double f0, double f1, double last_time)
{
    if (last_time == 0.0)
        return 0.0;
    return ((f1 - f0) / last_time) * 0.5;
}

double fill_tone(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                 double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            // Summed in the order given, from the first tone.
                            tone_parts(wave, 0, tone_phase(wave, 0, t), re, im);
                            for (std::size_t i = 1; i < wave.tones; ++i) {
                                double tone_re;
                                double tone_im;
                                tone_parts(wave, i, tone_phase(wave, i, t), &tone_re, &tone_im);
                                *re = *re + tone_re;
                                *im = *im + tone_im;
                            }
                            add_offset(wave, re, im);
                        });
}

double fill_chirp(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                  double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            const double phase = chirp_phase(wave, t);
                            tone_parts(wave, 0, wave.phase_given[0] ? phase + wave.phase[0] : phase,
                                       re, im);
                            add_offset(wave, re, im);
                        });
}

double fill_square(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                   double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            const double u = period_fraction(wave, t);
                            real_sample(wave, u < wave.duty ? 1.0 : -1.0, re, im);
                        });
}

double fill_triangle(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                     double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            const double u = period_fraction(wave, t);
                            const double d = wave.duty;
                            const double value =
                                u < d ? (2.0 * u) / d - 1.0 : 1.0 - (2.0 * (u - d)) / (1.0 - d);
                            real_sample(wave, value, re, im);
                        });
}

double fill_sawtooth(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                     double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            real_sample(wave, 2.0 * period_fraction(wave, t) - 1.0, re, im);
                        });
}

double fill_impulse(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                    double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double, std::uint64_t k, double* re, double* im) {
                            const double peak = wave.amplitude_given[0] ? wave.amplitude[0] : 1.0;
                            *re = k == wave.at ? peak : 0.0;
                            *im = 0.0;
                        });
}

double fill_pulse_train(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                        double* real, double* imag, std::size_t count)
{
    return fill_samples(wave, first_sample, elapsed_time, real, imag, count,
                        [&wave](double t, std::uint64_t, double* re, double* im) {
                            *im = 0.0;
                            *re = 0.0;
                            if (wave.delay_given) {
                                t = t - wave.delay;
                                if (t < 0.0)
                                    return;
                            }
                            if (wave.period_given)
                                t = t - wave.period * std::floor(t / wave.period);
                            if (t >= wave.width)
                                return;
                            *re = wave.amplitude_given[0] ? wave.amplitude[0] : 1.0;
                        });
}

double fill_noise_signal(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                         double* real, double* imag, std::size_t count)
{
    fill_noise(wave.noise_seed, wave.noise_power, first_sample, real, imag, count);
    return elapsed_time;
}

double fill_prbs_signal(const waveform& wave, std::uint64_t first_sample, double elapsed_time,
                        double* real, double* imag, std::size_t count)
{
    if (real != nullptr)
        fill_prbs(wave.prbs_order, wave.prbs_state, wave.samples_per_symbol, first_sample, real,
                  count);
    for (std::size_t i = 0; imag != nullptr && i < count; ++i)
        imag[i] = 0.0;
    return elapsed_time;
}

void add_wave_noise(const waveform& wave, std::uint64_t first_sample, double* real, double* imag,
                    std::size_t count)
{
    if (wave.noise_given)
        add_noise(wave.noise_seed, wave.noise_power, first_sample, real, imag, count);
}
