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

struct complex_sample {
    double real;
    double imag;
};

inline complex_sample noise_sample(std::uint64_t seed, double scale, std::uint64_t k)
{
    const philox_block counter = {
        {static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k >> 32), 0, 0}};
    const philox_block block = philox4x32_10(counter, static_cast<std::uint32_t>(seed),
                                             static_cast<std::uint32_t>(seed >> 32));
    const double u1 = uniform_above_zero(block.word[1], block.word[0]);
    const double u2 = uniform_above_zero(block.word[3], block.word[2]);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = two_pi * u2;
    double sine;
    double cosine;
    sine_and_cosine(angle, &sine, &cosine);
    const double magnitude = scale * radius;
    return {magnitude * cosine, magnitude * sine};
}

// Each part has half the power.
inline double part_scale(double power)
{
    return std::sqrt(power * 0.5);
}

} // namespace

philox_block philox4x32_10(philox_block counter, std::uint32_t key_low, std::uint32_t key_high)
{
    std::uint32_t c0 = counter.word[0];
    std::uint32_t c1 = counter.word[1];
    std::uint32_t c2 = counter.word[2];
    std::uint32_t c3 = counter.word[3];
    std::uint32_t k0 = key_low;
    std::uint32_t k1 = key_high;
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t product_0 = std::uint64_t{philox_multiplier_0} * c0;
        const std::uint64_t product_1 = std::uint64_t{philox_multiplier_1} * c2;
        c0 = static_cast<std::uint32_t>(product_1 >> 32) ^ c1 ^ k0;
        c1 = static_cast<std::uint32_t>(product_1);
        c2 = static_cast<std::uint32_t>(product_0 >> 32) ^ c3 ^ k1;
        c3 = static_cast<std::uint32_t>(product_0);
        k0 += philox_key_step_0;
        k1 += philox_key_step_1;
    }
    return {{c0, c1, c2, c3}};
}

void fill_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
                double* imag, std::size_t count)
{
    const double scale = part_scale(power);
    for (std::size_t i = 0; i < count; ++i) {
        const complex_sample sample = noise_sample(seed, scale, first_sample + i);
        real[i] = sample.real;
        imag[i] = sample.imag;
    }
}

void add_noise(std::uint64_t seed, double power, std::uint64_t first_sample, double* real,
               double* imag, std::size_t count)
{
    const double scale = part_scale(power);
    for (std::size_t i = 0; i < count; ++i) {
        const complex_sample sample = noise_sample(seed, scale, first_sample + i);
        real[i] = real[i] + sample.real;
        imag[i] = imag[i] + sample.imag;
    }
}
