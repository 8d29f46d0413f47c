// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bits.hpp"
#include "mksignal/noise.hpp"
#include "mksignal/prbs.hpp"

namespace {

struct complex_samples {
    std::vector<double> real;
    std::vector<double> imag;
};

complex_samples noise_samples(std::uint64_t seed, double power, std::uint64_t first,
                              std::size_t count)
{
    complex_samples samples{std::vector<double>(count, 7.0), std::vector<double>(count, 7.0)};
    fill_noise(seed, power, first, samples.real.data(), samples.imag.data(), count);
    return samples;
}

std::vector<double> prbs_samples(unsigned order, std::uint32_t state, unsigned per_symbol,
                                 std::uint64_t first, std::size_t count)
{
    std::vector<double> real(count, 7.0);
    fill_prbs(order, state, per_symbol, first, real.data(), count);
    return real;
}

// The published known answers of Philox4x32-10.
TEST(NoiseTest, PhiloxKnownAnswers)
{
    struct known_answer {
        philox_block counter;
        std::uint32_t key_low, key_high;
        philox_block output;
    };
    const known_answer cases[] = {
        {{{0, 0, 0, 0}}, 0, 0, {{0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}}},
        {{{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}},
         0xffffffff,
         0xffffffff,
         {{0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}}},
        {{{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344}},
         0xa4093822,
         0x299f31d0,
         {{0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}}},
    };
    for (const known_answer& c : cases) {
        SCOPED_TRACE(c.counter.word[0]);
        const philox_block block = philox4x32_10(c.counter, c.key_low, c.key_high);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(block.word[i], c.output.word[i]) << "word " << i;
    }
}

// Samples at power 1, from the independent model: the first of seeds 0
// and 1 as the manual gives them, and where the seed's and the counter's
// upper words first count.
TEST(NoiseTest, TestVectors)
{
    struct vector_case {
        std::uint64_t seed;
        std::uint64_t k;
        std::uint64_t real;
        std::uint64_t imag;
    };
    const vector_case cases[] = {
        {0, 0, 0xbfd1ff12a8451208, 0xbfcc1802bc27d4e8},
        {0, 1, 0x3fef617606500297, 0x3fcdcc06b6ca8767},
        {0, 2, 0xbfc2a02a833c7d17, 0x3ff0eec970b1be7b},
        {0, 3, 0xbfeae2a68cc7feb8, 0x3fdaa54a2b9bc280},
        {1, 0, 0xbfb4940c5f435081, 0xbfd4b88749c275dc},
        {1, 1, 0xbfca1ee5e02e0f30, 0xbfd381d866f04296},
        {1, 2, 0x3fe595a204f897e9, 0xbfd72ca4590c088a},
        {1, 3, 0x3ffb749509d4c217, 0x3fe3534acad6c1db},
        {std::uint64_t{1} << 32, 0, 0x3fb59c35ec13c013, 0xbfbef3bec242e64d},
        {0, std::uint64_t{1} << 32, 0x3fd2d10bc1ee82b5, 0x3fab35e374fea507},
        {0x0123456789abcdef, UINT64_MAX, 0x3ff0d4841608edcd, 0x3fe52ad8b83da820},
    };
    for (const vector_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " sample " << c.k);
        const complex_samples samples = noise_samples(c.seed, 1.0, c.k, 1);
        EXPECT_EQ(bits(samples.real[0]), c.real);
        EXPECT_EQ(bits(samples.imag[0]), c.imag);
    }
}

// Blocks of any size from any start give the samples of one long fill,
// across the counter's 32-bit carry and up to the last index.
TEST(NoiseTest, AnySplitIntoBlocksGivesTheSameSamples)
{
    const std::uint64_t starts[] = {0, (std::uint64_t{1} << 32) - 300, UINT64_MAX - 999};
    const std::size_t block_sizes[] = {1, 7, 64, 333, 1000};
    for (const std::uint64_t start : starts) {
        const complex_samples whole = noise_samples(99, 3.0, start, 1000);
        for (const std::size_t block : block_sizes) {
            SCOPED_TRACE(testing::Message() << "start " << start << " block " << block);
            for (std::size_t at = 0; at < 1000; at += block) {
                const std::size_t count = std::min(block, 1000 - at);
                const complex_samples part = noise_samples(99, 3.0, start + at, count);
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(bits(part.real[i]), bits(whole.real[at + i])) << at + i;
                    ASSERT_EQ(bits(part.imag[i]), bits(whole.imag[at + i])) << at + i;
                }
            }
        }
    }
}

// A planar pass asks for one part at a time and gets the same values.
TEST(NoiseTest, OnePartAtATime)
{
    const complex_samples both = noise_samples(3, 0.5, 70, 100);
    std::vector<double> real(100, 7.0);
    std::vector<double> imag(100, 7.0);
    fill_noise(3, 0.5, 70, real.data(), nullptr, 100);
    fill_noise(3, 0.5, 70, nullptr, imag.data(), 100);
    add_noise(3, 0.5, 70, real.data(), nullptr, 100);
    add_noise(3, 0.5, 70, nullptr, imag.data(), 100);
    for (std::size_t k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bits(real[k]), bits(both.real[k] + both.real[k]));
        EXPECT_EQ(bits(imag[k]), bits(both.imag[k] + both.imag[k]));
    }
}

// Added noise is one rounded addition a part onto what is there.
TEST(NoiseTest, AddedNoiseIsTheFillAddedSampleBySample)
{
    const std::size_t count = 256;
    const complex_samples noise = noise_samples(5, 0.01, 12345, count);
    std::vector<double> real(count);
    std::vector<double> imag(count, 0.0);
    for (std::size_t k = 0; k < count; ++k)
        real[k] = std::sin(0.1 * static_cast<double>(k));
    const std::vector<double> base = real;
    add_noise(5, 0.01, 12345, real.data(), imag.data(), count);
    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bits(real[k]), bits(base[k] + noise.real[k]));
        EXPECT_EQ(bits(imag[k]), bits(0.0 + noise.imag[k]));
    }
}

// At 2^20 samples of fixed seeds each estimate lies within 5 standard
// errors: the mean, the power and its even split, I and Q independent,
// no correlation of a sample with the next, a Gaussian's fourth moment.
TEST(NoiseTest, MomentsOfTwoToTheTwentySamples)
{
    const std::size_t count = std::size_t{1} << 20;
    const double n = static_cast<double>(count);
    const double power = 2.0;
    const double sigma2 = power / 2.0;
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0xdeadbeef}}) {
        SCOPED_TRACE(seed);
        const complex_samples s = noise_samples(seed, power, 0, count);
        double sum_i = 0, sum_q = 0, sum_ii = 0, sum_qq = 0, sum_iq = 0, sum_lag = 0, sum_i4 = 0,
               sum_iiqq = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const double i = s.real[k];
            const double q = s.imag[k];
            sum_i += i;
            sum_q += q;
            sum_ii += i * i;
            sum_qq += q * q;
            sum_iq += i * q;
            sum_i4 += i * i * i * i;
            sum_iiqq += i * i * q * q;
            if (k + 1 < count)
                sum_lag += i * s.real[k + 1] + q * s.imag[k + 1];
        }
        const double se_mean = std::sqrt(sigma2 / n);
        EXPECT_NEAR(sum_i / n, 0.0, 5 * se_mean);
        EXPECT_NEAR(sum_q / n, 0.0, 5 * se_mean);
        // |x|^2 is exponential with mean P and variance P^2.
        EXPECT_NEAR((sum_ii + sum_qq) / n, power, 5 * power / std::sqrt(n));
        // I^2 - Q^2 has variance 2 (2 sigma^4) = 4 sigma^4.
        EXPECT_NEAR((sum_ii - sum_qq) / n, 0.0, 5 * 2 * sigma2 / std::sqrt(n));
        EXPECT_NEAR(sum_iq / n, 0.0, 5 * sigma2 / std::sqrt(n));
        // Uncorrelated is not independent: E[I^2 Q^2] = sigma^4 for
        // independent parts, with variance 9 sigma^8 - sigma^8.
        EXPECT_NEAR(sum_iiqq / n, sigma2 * sigma2,
                    5 * std::sqrt(8.0) * sigma2 * sigma2 / std::sqrt(n));
        EXPECT_NEAR(sum_lag / (n - 1), 0.0, 5 * std::sqrt(2.0) * sigma2 / std::sqrt(n));
        // I^4 has variance 105 sigma^8 - 9 sigma^8 = 96 sigma^8.
        EXPECT_NEAR(sum_i4 / n, 3 * sigma2 * sigma2,
                    5 * std::sqrt(96.0) * sigma2 * sigma2 / std::sqrt(n));
    }
}

// Two seeds give unrelated streams, not one stream shifted.
TEST(NoiseTest, NeighbouringSeedsAreUncorrelated)
{
    const std::size_t count = std::size_t{1} << 16;
    const complex_samples a = noise_samples(1, 1.0, 0, count);
    const complex_samples b = noise_samples(2, 1.0, 0, count);
    for (const std::size_t shift : {std::size_t{0}, std::size_t{1}}) {
        double sum = 0;
        for (std::size_t k = 0; k + shift < count; ++k)
            sum += a.real[k + shift] * b.real[k];
        EXPECT_NEAR(sum / static_cast<double>(count), 0.0,
                    5 * 0.5 / std::sqrt(static_cast<double>(count)))
            << "shift " << shift;
    }
}

struct order_case {
    unsigned order;
    const char* first_bits;
};

// The first 32 bits from all ones, from the independent model.
const order_case orders[] = {
    {7, "00000010000011000010100011110010"},  {9, "00000111101111100010111001100100"},
    {11, "00000000011000000011110000011001"}, {15, "00000000000000100000000000001100"},
    {20, "00011100011100011100100011011100"}, {23, "00000000000000000011111000000000"},
    {31, "00000000000000000000000000001110"},
};

TEST(PrbsTest, OrdersAndStatesAccepted)
{
    for (unsigned order = 0; order <= 40; ++order) {
        bool listed = false;
        for (const order_case& c : orders)
            listed = listed || c.order == order;
        EXPECT_EQ(prbs_order_known(order), listed) << order;
    }
    struct state_case {
        unsigned order;
        std::uint32_t state;
        bool valid;
    };
    const state_case states[] = {
        {7, 0, false},           {7, 1, true},        {7, 0x7f, true},
        {7, 0x80, false},        {31, 0, false},      {31, 0x7fffffff, true},
        {31, 0x80000000, false}, {20, 0xfffff, true}, {20, 0x100000, false},
    };
    for (const state_case& c : states)
        EXPECT_EQ(prbs_state_valid(c.order, c.state), c.valid) << c.order << " " << c.state;
}

TEST(PrbsTest, FirstSymbolsFromAllOnes)
{
    for (const order_case& c : orders) {
        SCOPED_TRACE(c.order);
        // State 0 stands for all ones.
        for (const std::uint32_t state :
             {std::uint32_t{0}, static_cast<std::uint32_t>((std::uint64_t{1} << c.order) - 1)}) {
            const std::vector<double> real = prbs_samples(c.order, state, 1, 0, 32);
            std::string text;
            for (const double value : real) {
                EXPECT_TRUE(bits(value) == bits(1.0) || bits(value) == bits(-1.0));
                text += value < 0 ? '1' : '0';
            }
            EXPECT_EQ(text, c.first_bits);
        }
    }
}

// The n-bit window of the sequence is the register, so the sequence repeats
// exactly when a window first equals the first: that must be 2^n - 1
// symbols on, with 2^(n-1) ones in between.
TEST(PrbsTest, PeriodAndOnesOfOrdersUpTo23)
{
    for (const order_case& c : orders) {
        if (c.order > 23)
            continue;
        SCOPED_TRACE(c.order);
        const std::uint64_t period = (std::uint64_t{1} << c.order) - 1;
        const std::vector<double> real = prbs_samples(c.order, 0, 1, 0, period + c.order);
        const std::uint32_t mask = static_cast<std::uint32_t>(period);
        std::uint32_t first_window = 0;
        std::uint32_t window = 0;
        std::uint64_t ones = 0;
        std::uint64_t repeat = 0;
        for (std::uint64_t j = 0; j < period + c.order; ++j) {
            const std::uint32_t bit = real[j] < 0 ? 1u : 0u;
            window = ((window << 1) | bit) & mask;
            if (j < period)
                ones += bit;
            if (j + 1 == c.order)
                first_window = window;
            else if (j + 1 > c.order && window == first_window && repeat == 0)
                repeat = j + 1 - c.order;
        }
        EXPECT_EQ(repeat, period);
        EXPECT_EQ(ones, period / 2 + 1);
    }
}

// 2^31 - 1 is prime, so a register that moves and comes back after 2^31 - 1
// steps has that period: two jumps of 2^30 land where one step does. And no
// window of the first 2^22 symbols repeats the first.
TEST(PrbsTest, PeriodOfOrder31)
{
    const std::uint64_t half_turn = std::uint64_t{1} << 30;
    for (const std::uint32_t state : {0x7fffffffu, 1u, 0x12345678u}) {
        SCOPED_TRACE(state);
        EXPECT_NE(prbs_state_after(31, state, 1), state);
        EXPECT_EQ(prbs_state_after(31, prbs_state_after(31, state, half_turn), half_turn),
                  prbs_state_after(31, state, 1));
    }
    const std::size_t count = std::size_t{1} << 22;
    const std::vector<double> real = prbs_samples(31, 0, 1, 0, count);
    std::uint32_t first_window = 0;
    std::uint32_t window = 0;
    std::size_t repeat = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t bit = real[j] < 0 ? 1u : 0u;
        window = ((window << 1) | bit) & 0x7fffffffu;
        if (j == 30)
            first_window = window;
        else if (j > 30 && window == first_window && repeat == 0)
            repeat = j;
    }
    EXPECT_EQ(repeat, 0u);
}

std::uint32_t stepped_state(unsigned order, unsigned middle_tap, std::uint32_t state,
                            std::uint64_t steps)
{
    const std::uint32_t mask = static_cast<std::uint32_t>((std::uint64_t{1} << order) - 1);
    for (std::uint64_t i = 0; i < steps; ++i) {
        const std::uint32_t bit = ((state >> (order - 1)) ^ (state >> (middle_tap - 1))) & 1u;
        state = ((state << 1) | bit) & mask;
    }
    return state;
}

// The jump equals stepping, and jumps compose, up to the largest counts.
TEST(PrbsTest, JumpAheadEqualsStepping)
{
    const unsigned middle_taps[] = {6, 5, 9, 14, 3, 18, 28};
    const std::uint64_t steps[] = {0, 1, 2, 30, 31, 32, 1000, 65535, 65536, 3000017};
    for (std::size_t i = 0; i < 7; ++i) {
        const unsigned order = orders[i].order;
        const std::uint32_t state =
            0x5bd1e995u & static_cast<std::uint32_t>((std::uint64_t{1} << order) - 1);
        for (const std::uint64_t step : steps) {
            SCOPED_TRACE(testing::Message() << "order " << order << " steps " << step);
            EXPECT_EQ(prbs_state_after(order, state, step),
                      stepped_state(order, middle_taps[i], state, step));
        }
        // Around a whole period, where the count is reduced.
        const std::uint64_t period = (std::uint64_t{1} << order) - 1;
        if (order <= 23) {
            for (const std::uint64_t step : {period - 1, period, period + 1}) {
                SCOPED_TRACE(testing::Message() << "order " << order << " steps " << step);
                EXPECT_EQ(prbs_state_after(order, state, step),
                          stepped_state(order, middle_taps[i], state, step));
            }
        }
        const std::uint64_t a = UINT64_MAX - 12345;
        const std::uint64_t b = (std::uint64_t{1} << 40) + 77;
        const std::uint64_t sum_mod = (a % period + b % period) % period;
        EXPECT_EQ(prbs_state_after(order, prbs_state_after(order, state, a), b),
                  prbs_state_after(order, state, sum_mod))
            << order;
    }
}

// Blocks from any sample, inside a symbol or not, far along or not, give
// the samples of one long fill.
TEST(PrbsTest, AnySplitIntoBlocksGivesTheSameSamples)
{
    struct split_case {
        unsigned order;
        unsigned per_symbol;
        std::uint64_t start;
    };
    const split_case cases[] = {
        {7, 1, 0},
        {9, 3, 1},
        {23, 4, (std::uint64_t{1} << 40) + 3},
        {31, 7, UINT64_MAX - 1000},
        {15, 1000, 999},
    };
    const std::size_t block_sizes[] = {1, 5, 64, 999};
    for (const split_case& c : cases) {
        const std::vector<double> whole = prbs_samples(c.order, 0x55, c.per_symbol, c.start, 1000);
        for (const std::size_t block : block_sizes) {
            SCOPED_TRACE(testing::Message() << "order " << c.order << " K " << c.per_symbol
                                            << " start " << c.start << " block " << block);
            for (std::size_t at = 0; at < 1000; at += block) {
                const std::size_t count = std::min(block, 1000 - at);
                const std::vector<double> part =
                    prbs_samples(c.order, 0x55, c.per_symbol, c.start + at, count);
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(bits(part[i]), bits(whole[at + i])) << at + i;
            }
        }
    }
}

// Each symbol lasts K samples, a block starting inside one included.
TEST(PrbsTest, SymbolsLastSamplesPerSymbol)
{
    const std::vector<double> symbols = prbs_samples(9, 0, 1, 0, 40);
    const std::vector<double> samples = prbs_samples(9, 0, 3, 0, 120);
    for (std::size_t k = 0; k < 120; ++k)
        EXPECT_EQ(bits(samples[k]), bits(symbols[k / 3])) << k;
    const std::vector<double> inside = prbs_samples(9, 0, 3, 4, 5);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(bits(inside[k]), bits(symbols[(k + 4) / 3])) << k;
}

} // namespace
