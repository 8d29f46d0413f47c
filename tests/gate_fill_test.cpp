// SPDX-License-Identifier: MIT
#include "mkgate/gate_fill.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.hpp"
#include "common/generator_run.hpp"

namespace {

struct gate_case {
    const char* what;
    double pulse_width;
    double sampling_time;
    std::size_t samples;
    std::size_t ones; // real is 1.0 for the first `ones` samples, then 0.0
};

const gate_case gate_cases[] = {
    {"eight samples, the one at the width reads 0", 0.5, 0.125, 8, 4},
    {"zero width", 0.0, 0.125, 8, 0},
    {"negative width", -1.0, 0.125, 8, 0},
    {"zero sampling time", 0.5, 0.0, 8, 8},
    {"width longer than the run", 10.0, 0.125, 8, 8},
    {"infinite width", HUGE_VAL, 1.0, 8, 8},
    {"time exactly at the width", 3.0, 1.0, 8, 3},
    {"0.1 + 0.1 + 0.1 exceeds 0.3", 0.3, 0.1, 8, 3},
    // Ten additions of 0.1 give 0.9999999999999999, below 1: eleven ones,
    // where ten times 0.1 would give ten.
    {"edge where the sums cross", 1.0, 0.1, 16, 11},
    {"negative sampling time", 0.5, -0.125, 8, 8},
    {"no samples", 0.5, 0.125, 0, 0},
};

TEST(GateFillTest, PulseStartsAtZeroAndEndsAtTheWidth)
{
    for (const gate_case& c : gate_cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> real(c.samples, 7.0);
        std::vector<double> imag(c.samples, 7.0);
        EXPECT_EQ(fill_gate(c.pulse_width, c.sampling_time, real.data(), imag.data(), c.samples),
                  no_error);
        for (std::size_t k = 0; k < c.samples; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(bits(real[k]), bits(k < c.ones ? 1.0 : 0.0));
            EXPECT_EQ(bits(imag[k]), bits(0.0));
        }
    }
}

} // namespace
