// SPDX-License-Identifier: MIT
#include "mksignal/noise.hpp"

#include <cmath>

#include <math.h>

#include "mkphasor/phasor_fill.hpp"

namespace {

constexpr std::uint32_t philox_multiplier_0 = 0xD2511F53u;
constexpr std::uint32_t philox_multiplier_1 = 0xCD9E8D57u;
constexpr std::uint32_t philox_key_step_0 = 0x9E3779B9u;
constexpr std::uint32_t philox_key_step_1 = 0xBB67AE85u;

inline philox_block philox_round(philox_block c, std::uint32_t k0, std::uint32_t k1)
{
    const std::uint64_t product_0 = std::uint64_t{philox_multiplier_0} * c.word[0];
    const std::uint64_t product_1 = std::uint64_t{philox_multiplier_1} * c.word[2];
    return {{static_cast<std::uint32_t>(product_1 >> 32) ^ c.word[1] ^ k0,
             static_cast<std::uint32_t>(product_1),
             static_cast<std::uint32_t>(product_0 >> 32) ^ c.word[3] ^ k1,
             static_cast<std::uint32_t>(product_0)}};
}

// 2^-53: a 53-bit integer times it is exact.
constexpr double two_to_minus_53 = 0x1.0p-53;

inline void sine_and_cosine(double angle, double* sine, double* cosine)
{
#if defined(__GLIBC__)
    sincos(angle, sine, cosine);
#else
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
#endif
}

// The top 53 bits plus one, times 2^-53: 2^-53 .. 1, never 0, so the
// logarithm is always finite.
inline double uniform_above_zero(std::uint32_t high, std::uint32_t low)
{
    const std::uint64_t word = (std::uint64_t{high} << 32) | low;
    return static_cast<double>((word >> 11) + 1) * two_to_minus_53;
}

// Samples are made in chunks, each step over the whole chunk: the
// generator's rounds of many counters then overlap and vectorise instead
// of waiting on the library calls between them. Every sample still takes
// the same operations in the same order.
constexpr std::size_t chunk_samples = 64;

// Writes or, with add, adds count samples from first; a part that is
// nullptr is left out.
void make_chunk(std::uint64_t seed, double scale, std::uint64_t first, std::size_t count,
                double* real, double* imag, bool add)
{
    // Philox4x32-10 on all the counters at once, one round at a time.
    philox_block block[chunk_samples];
    for (std::size_t i = 0; i < count; ++i)
        block[i] = {{static_cast<std::uint32_t>(first + i),
                     static_cast<std::uint32_t>((first + i) >> 32), 0, 0}};
    std::uint32_t k0 = static_cast<std::uint32_t>(seed);
    std::uint32_t k1 = static_cast<std::uint32_t>(seed >> 32);
    for (int round = 0; round < 10; ++round) {
        for (std::size_t i = 0; i < count; ++i)
            block[i] = philox_round(block[i], k0, k1);
        k0 += philox_key_step_0;
        k1 += philox_key_step_1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const double radius =
            std::sqrt(-2.0 * std::log(uniform_above_zero(block[i].word[1], block[i].word[0])));
        const double angle = two_pi * uniform_above_zero(block[i].word[3], block[i].word[2]);
        double sine;
        double cosine;
        sine_and_cosine(angle, &sine, &cosine);
        const double magnitude = scale * radius;
        const double noise_real = magnitude * cosine;
        const double noise_imag = magnitude * sine;
        if (real)
            real[i] = add ? real[i] + noise_real : noise_real;
        if (imag)
            imag[i] = add ? imag[i] + noise_imag : noise_imag;
    }
}

void make_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
                double* imag, std::size_t count, bool add)
{
    // Each part has half the power.
    const double scale = std::sqrt(power * 0.5);
    for (std::size_t at = 0; at < count; at += chunk_samples) {
        const std::size_t left = count - at;
        make_chunk(seed, scale, first_sample + at, left < chunk_samples ? left : chunk_samples,
                   real ? real + at : nullptr, imag ? imag + at : nullptr, add);
    }
}

} // namespace

philox_block philox4x32_10(philox_block counter, std::uint32_t key_low, std::uint32_t key_high)
{
    for (int round = 0; round < 10; ++round) {
        counter = philox_round(counter, key_low, key_high);
        key_low += philox_key_step_0;
        key_high += philox_key_step_1;
    }
    return counter;
}

void fill_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
                double* imag, std::size_t count)
{
    make_noise(seed, power, first_sample, real, imag, count, false);
}

void add_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
               double* imag, std::size_t count)
{
    make_noise(seed, power, first_sample, real, imag, count, true);
}
