// SPDX-License-Identifier: MIT
#include "common/sample_count.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks scan_sample_count against a table of texts, then against digit runs far longer than any
// integer type holds. Each row gives a text, whether it is accepted and the count it yields.
struct count_case {
    const char* text;
    bool in_range;
    // Compared only in accepted rows; the 0 in refused ones is a filler.
    std::size_t samples;
};

// Digits count up to the first other character, so "1e3" gives 1 and "0x10" gives 0. The limit
// lies between 2147483647 and 2147483648, with either sign.
const count_case count_cases[] = {
    {"1024", true, 1024},
    {"0", true, 0},
    {"", true, 0},
    {"abc", true, 0},
    {"-", true, 0},
    {"+", true, 0},
    {"-16", true, 16},
    {"+16", true, 16},
    {" \t+16", true, 16},
    {"16abc", true, 16},
    {"16 32", true, 16},
    {"1e3", true, 1},
    {"0x10", true, 0},
    {"--16", true, 0},
    {"+-16", true, 0},
    {"\n16", true, 0}, // only blanks and tabs are skipped
    {"\v16", true, 0},
    {"- 16", true, 0},
    {"100", true, 100}, // no power of two needed
    {"8191", true, 8191},
    {"8192", true, 8192},
    {"65536", true, 65536},
    {"1000000", true, 1000000},
    {"000000000000000000000000000042", true, 42},
    {"2147483647", true, 2147483647},
    {"-2147483647", true, 2147483647},
    {"2147483648", false, 0},
    {"-2147483648", false, 0},
    {"4294967312", false, 0}, // 2^32 + 16: no wrapping to 16
    {"99999999999999999999999999999999", false, 0},
};

TEST(SampleCountTest, TakesMagnitudeOfLeadingDigits)
{
    for (const count_case& c : count_cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // No row expects 777, so finding it afterwards shows that a refused text left the output
        // untouched.
        std::size_t samples = 777;
        EXPECT_EQ(scan_sample_count(c.text, &samples), c.in_range);
        EXPECT_EQ(samples, c.in_range ? c.samples : 777);
    }
}

TEST(SampleCountTest, LongDigitRunIsRefusedNotWrapped)
{
    const std::string digits(100000, '9');
    std::size_t samples = 0;
    EXPECT_FALSE(scan_sample_count(digits.c_str(), &samples));
    // Leading zeros must not count towards the range, however many there are.
    const std::string zeros = std::string(100000, '0') + "7";
    EXPECT_TRUE(scan_sample_count(zeros.c_str(), &samples));
    EXPECT_EQ(samples, 7u);
}

} // namespace
