// SPDX-License-Identifier: MIT
#include "mkphasor/phasor_fill.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.hpp"
#include "reference_signals.hpp"

namespace {

struct fill_result {
    error_number status;
    std::vector<double> real;
    std::vector<double> imag;
};

fill_result run_fill(double test_frequency, double sampling_frequency, std::size_t samples)
{
    fill_result result{no_error, std::vector<double>(samples, 7.0),
                       std::vector<double>(samples, 7.0)};
    result.status = fill_phasor(test_frequency, sampling_frequency, result.real.data(),
                                result.imag.data(), samples);
    return result;
}

TEST(PhasorFillTest, TwoPiIsTheNearestDouble)
{
    EXPECT_EQ(bits(two_pi), 0x401921FB54442D18u);
}

TEST(PhasorFillTest, QuarterTurnsAtOneHertzSampledAtFour)
{
    const fill_result result = run_fill(1.0, 4.0, 4);
    ASSERT_EQ(result.status, no_error);
    const double real[] = {0.0, 1.0, 0x1.1a62633145c07p-53, -1.0};
    const double imag[] = {-1.0, -0x1.1a62633145c07p-54, 1.0, 0x1.a79394c9e8a0ap-53};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bits(result.real[k]), bits(real[k]));
        EXPECT_EQ(bits(result.imag[k]), bits(imag[k]));
    }
}

// Time 0 has phase 0 whatever the frequencies, and a test frequency of 0
// keeps every phase there.
TEST(PhasorFillTest, PhaseZeroGivesZeroAndMinusOne)
{
    struct zero_phase_case {
        double test_frequency;
        double sampling_frequency;
        std::size_t samples;
    };
    const zero_phase_case cases[] = {
        {50.0, 1000.0, 1}, {0.0, 1.0, 1}, {1e300, 3.0, 1}, {7.0, -5.0, 1}, {0.0, 48000.0, 64},
    };
    for (const zero_phase_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.test_frequency << " Hz at " << c.sampling_frequency
                                        << " Hz, " << c.samples << " samples");
        const fill_result result = run_fill(c.test_frequency, c.sampling_frequency, c.samples);
        ASSERT_EQ(result.status, no_error);
        for (std::size_t k = 0; k < c.samples; ++k) {
            EXPECT_EQ(bits(result.real[k]), bits(0.0)) << "k " << k;
            EXPECT_EQ(bits(result.imag[k]), bits(-1.0)) << "k " << k;
        }
    }
}

// At 10 Hz the interval 0.1 is inexact: after ten additions the time is
// 0.9999999999999999, while 10 * 0.1 is exactly 1.
TEST(PhasorFillTest, TimeIsAccumulatedByAddition)
{
    const std::size_t samples = 11;
    const fill_result result = run_fill(1.0, 10.0, samples);
    ASSERT_EQ(result.status, no_error);
    const double time_after_ten = 0x1.fffffffffffffp-1;
    const double phase = (1.0 * time_after_ten) * two_pi;
    EXPECT_EQ(bits(result.real[10]), bits(std::sin(phase)));
    EXPECT_EQ(bits(result.imag[10]), bits(-std::cos(phase)));
    EXPECT_NE(bits(result.real[10]), bits(std::sin((1.0 * (10 * 0.1)) * two_pi)));
}

// A negative rate runs time backwards, and a negative test frequency gives
// -0.0 at sample 0, both as the arithmetic says.
TEST(PhasorFillTest, MatchesPlainLoopWithSeparateSineAndCosine)
{
    const double frequencies[][2] = {{50.0, 1000.0},
                                     {1.0, -4.0},
                                     {-3.5, 44100.0},
                                     {1e-3, 3.0},
                                     {12345.678, 7.0}};
    for (const auto& f : frequencies) {
        SCOPED_TRACE(f[0]);
        const std::size_t samples = 4099;
        const fill_result result = run_fill(f[0], f[1], samples);
        ASSERT_EQ(result.status, no_error);
        std::vector<double> real;
        std::vector<double> imag;
        reference_phasor(f[0], f[1], samples, &real, &imag);
        for (std::size_t k = 0; k < samples; ++k) {
            ASSERT_EQ(bits(result.real[k]), bits(real[k])) << "k " << k;
            ASSERT_EQ(bits(result.imag[k]), bits(imag[k])) << "k " << k;
        }
    }
}

struct refused_case {
    double test_frequency;
    double sampling_frequency;
    std::size_t samples;
    error_number status;
};

TEST(PhasorFillTest, RefusesWhatGivesNoSignal)
{
    const double inf = HUGE_VAL;
    const refused_case cases[] = {
        {50.0, 0.0, 16, error_zero_sampling_frequency},
        {50.0, -0.0, 16, error_zero_sampling_frequency},
        {inf, 0.0, 16, error_zero_sampling_frequency},
        {50.0, 0.0, 0, error_zero_sampling_frequency},
        {inf, 1000.0, 1, error_phase_range}, // inf * 0 is not a number
        {-inf, 1000.0, 16, error_phase_range},
        {50.0, 1e-320, 2, error_phase_range}, // 1 / fs overflows
        {0.0, 1e-320, 2, error_phase_range},  // 0 * inf
        {1e300, 1e-10, 2, error_phase_range}, // the product overflows
        {inf, 1000.0, 0, no_error},           // no phase is computed
        {50.0, 1e-320, 1, no_error},          // only time 0 is used
        {1e300, 1e-10, 1, no_error},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.test_frequency << " Hz at " << c.sampling_frequency
                                        << " Hz, " << c.samples << " samples");
        EXPECT_EQ(run_fill(c.test_frequency, c.sampling_frequency, c.samples).status, c.status);
    }
}

} // namespace
