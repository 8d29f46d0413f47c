// SPDX-License-Identifier: MIT
// Tables for the pieces of mksignal that are pure: the scanners of numbers
// with SI prefixes and the interleaved sample formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "bits.hpp"
#include "mksignal/sample_format.hpp"
#include "mksignal/si_number.hpp"

namespace {

// A row names a text, the prefix family it is scanned under and a plain text for strtod, so the
// expected double comes from the C library and not from a constant worked out by hand.
struct decimal_case {
    const char* text;
    si_prefixes family;
    const char* same_as; // the plain decimal text it must read as
};

// Each prefixed text against the plain text that spells the same number;
// strtod rounds the plain one correctly.
const decimal_case decimal_cases[] = {
    {"48k", count_prefixes, "48000"},       {"1.5k", count_prefixes, "1500"},
    {".5k", count_prefixes, "500"},         {"5.k", count_prefixes, "5000"},
    {"2.4G", count_prefixes, "2400000000"}, {"-12.5M", count_prefixes, "-12500000"},
    {"1e3k", count_prefixes, "1e6"},        {"0.000001234M", count_prefixes, "1.234"},
    {"100n", time_prefixes, "100e-9"},      {"0.1m", time_prefixes, "0.0001"},
    {"-1.5u", time_prefixes, "-1.5e-6"},    {"3n", time_prefixes, "3e-9"},
    {"1e-3m", time_prefixes, "1e-6"},       {"125m", time_prefixes, "0.125"},
    {"48000", count_prefixes, "48000"},     {"+0.125", time_prefixes, "0.125"},
    {"-0", count_prefixes, "-0"},           {"1e400k", count_prefixes, "1e403"},
};

TEST(SiNumberTest, PrefixMovesThePointOfTheText)
{
    for (const decimal_case& c : decimal_cases) {
        SCOPED_TRACE(c.text);
        // No row stands for 7, so a scanner that returned true without storing a result would fail
        // the comparison below.
        double value = 7.0;
        ASSERT_TRUE(scan_si_decimal(c.text, c.family, &value));
        // Comparing bits instead of using == catches an error in the last place and makes "-0"
        // keep its sign, since -0.0 == 0.0. For "1e400k" both sides overflow to infinity, so a
        // number too large for a double is still accepted here.
        EXPECT_EQ(bits(value), bits(std::strtod(c.same_as, nullptr)));
    }
}

// 100 times the binary64 of 1e-9 is not the binary64 of 100e-9: a prefix
// applied as a product would move the value.
TEST(SiNumberTest, PrefixIsNoRoundedProduct)
{
    // Guards the premise: if the product equalled the literal, the check on "100n" could not tell
    // a scaled result from a correctly rounded one.
    ASSERT_NE(bits(100 * 1e-9), bits(100e-9));
    double value = 0.0;
    ASSERT_TRUE(scan_si_decimal("100n", time_prefixes, &value));
    EXPECT_EQ(bits(value), bits(100e-9));
}

TEST(SiNumberTest, RefusesAnythingElse)
{
    // Several of these would pass through strtod, which skips leading spaces and reads "inf",
    // "nan" and "0x10", so the scanner has to enforce a narrower grammar. Prefixes are
    // case-sensitive and tied to their family: "48m" fails as a count and "5k" as a time, though
    // each letter is valid in the other family.
    const struct {
        const char* text;
        si_prefixes family;
    } refused[] = {
        {"", count_prefixes},     {"k", count_prefixes},    {"48K", count_prefixes},
        {"48kk", count_prefixes}, {" 48", count_prefixes},  {"48 ", count_prefixes},
        {"inf", count_prefixes},  {"nan", count_prefixes},  {"0x10", count_prefixes},
        {"1e", count_prefixes},   {"1e+", count_prefixes},  {".", count_prefixes},
        {"+", count_prefixes},    {"-.e1", count_prefixes}, {"48m", count_prefixes},
        {"5k", time_prefixes},    {"1,5", time_prefixes},   {"1u5", time_prefixes},
        {"1ek", count_prefixes},  {"--1", count_prefixes},  {"1.5.", time_prefixes},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        double value = 7.0;
        EXPECT_FALSE(scan_si_decimal(c.text, c.family, &value));
        // A refused text must leave the caller's value untouched, so a default set beforehand
        // survives.
        EXPECT_EQ(value, 7.0);
    }
}

TEST(SiCountTest, WholeNumbersFromZeroToTheLimit)
{
    // Wholeness is judged after exponent and prefix are applied: "1000e-3" is 1, "0.25e1Ki" is 2.5
    // * 1024 = 2560 and "0.0009765625Ki" is 1024 / 1024 / 1024 * 1024 = 1. The largest count is
    // 2147483647, and a zero mantissa gives 0 however large its exponent.
    const struct {
        const char* text;
        std::size_t samples;
    } counts[] = {
        {"0", 0},
        {"0.000", 0},
        {"+8", 8},
        {"1024", 1024},
        {"1e6", 1000000},
        {"1.5k", 1500},
        {"1000e-3", 1},
        {"16.0", 16},
        {"0.016k", 16},
        {"2147483647", 2147483647},
        {"2.147483647G", 2147483647},
        {"000002147483647.000", 2147483647},
        {"0e999999999999999999", 0},
        {"64Ki", 65536},
        {"1.5Ki", 1536},
        {"0.5Mi", 524288},
        {"1Gi", 1073741824},
        {"0.25e1Ki", 2560},
        {"0.0009765625Ki", 1},
        {"0Gi", 0},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.text);
        std::size_t samples = 7;
        ASSERT_TRUE(scan_si_count(c.text, &samples));
        EXPECT_EQ(samples, c.samples);
    }
}

TEST(SiCountTest, RefusesFractionsSignsAndTheOutOfRange)
{
    // Going through a double would let some of these in: "1.0000000000000001" rounds to 1 and
    // "1e-99999999999" underflows to 0, yet neither is whole. "2Gi" is 2147483648, one past the
    // limit, and "0.00048828125Ki" is 0.5. A minus sign is refused even on zero, unlike in
    // scan_si_decimal, and prefixes do not stack.
    const char* const refused[] = {
        "1.5",
        "-3",
        "16abc",
        "2147483648",
        "2.147483648G",
        "1e10",
        "0.5",
        "1e-99999999999",
        "1e99999999999999999999",
        "1.0000000000000001",
        "",
        "k",
        "1 ",
        "0x10",
        "3000000000",
        "-0",
        "0.3Ki",
        "2Gi",
        "1kKi",
        "Ki",
        "1ki",
        "1KI",
        "1Ti",
        "-1Ki",
        "0.00048828125Ki",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        std::size_t samples = 7;
        EXPECT_FALSE(scan_si_count(text, &samples));
        EXPECT_EQ(samples, 7u);
    }
}

TEST(SampleFormatTest, Cs16RoundsToNearestEvenAndSaturates)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Full scale is 32767 on both sides, so -1.0 gives -32767 and only values beyond it reach
    // -32768. The products 2.5 and 4.5 tell ties-to-even from rounding away from zero, which would
    // give 3 and 5. Infinities saturate and NaN becomes 0, inputs for which a plain cast to short
    // would be undefined.
    const struct {
        double value;
        short expected;
    } cases[] = {
        {0.0, 0},          {-0.0, 0},          {1.0, 32767},        {-1.0, -32767},
        {0.5, 16384},                        // 16383.5, a tie, goes to the even 16384
        {-0.5, -16384},    {1.5 / 32767, 2}, // products of exactly 1.5, 2.5, 4.5 and -2.5
        {2.5 / 32767, 2},  {4.5 / 32767, 4},   {-2.5 / 32767, -2},  {0.25, 8192}, // 8191.75
        {0.75, 24575},                                                            // 24575.25
        {2.0, 32767},      {-1.00001, -32767},                                    // -32767.33
        {-1.0001, -32768},                                                        // -32770.28
        {-2.0, -32768},    {infinity, 32767},  {-infinity, -32768}, {std::nan(""), 0},
        {1e-300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(cs16_component(c.value), c.expected);
    }
}

TEST(SampleFormatTest, InterleavesLittleEndian)
{
    // 1 + 2^-24 lies halfway between two floats and goes to the even one;
    // 1 + 3 * 2^-24 goes up to the even 1 + 2^-22.
    const double real[] = {1.0, 1.0 + 0x1p-24};
    const double imag[] = {-1.0, 1.0 + 3 * 0x1p-24};
    unsigned char bytes[32];
    // Each sample is written real part first, then imaginary, so two samples take 2 * 8 = 16
    // bytes. The last four, 02 00 80 3f, are 0x3f800002, the float 1 + 2^-22.
    interleave_samples(format_cf32, real, imag, 2, bytes);
    const unsigned char cf32[] = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0xbf,
                                  0x00, 0x00, 0x80, 0x3f, 0x02, 0x00, 0x80, 0x3f};
    EXPECT_EQ(std::memcmp(bytes, cf32, sizeof cf32), 0);

    interleave_samples(format_cs16, real, imag, 2, bytes);
    // 32767 is 0x7fff and -32767 is 0x8001, low byte first. Both parts of the second sample lie
    // just above 1.0 and still round to 32767.
    const unsigned char cs16[] = {0xff, 0x7f, 0x01, 0x80, 0xff, 0x7f, 0xff, 0x7f};
    EXPECT_EQ(std::memcmp(bytes, cs16, sizeof cs16), 0);

    interleave_samples(format_cf64, real, imag, 1, bytes);
    const unsigned char cf64[] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0, 0, 0, 0, 0, 0, 0xf0, 0xbf};
    EXPECT_EQ(std::memcmp(bytes, cf64, sizeof cf64), 0);
}

TEST(SampleFormatTest, NamesAndSizes)
{
    // The size covers a whole complex sample, both parts together: 2 * 2 = 4 bytes for cs16.
    // Planar has a size but no SigMF datatype, and cs16 is spelled ci16_le there, so the two names
    // cannot be swapped.
    const struct {
        const char* name;
        sample_format format;
        std::size_t size;
        const char* datatype;
    } formats[] = {
        {"planar", format_planar, 16, nullptr},
        {"cf64", format_cf64, 16, "cf64_le"},
        {"cf32", format_cf32, 8, "cf32_le"},
        {"cs16", format_cs16, 4, "ci16_le"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        sample_format format = format_cs16;
        ASSERT_TRUE(find_sample_format(f.name, &format));
        EXPECT_EQ(format, f.format);
        EXPECT_EQ(sample_size(format), f.size);
        // Checks that both are null or neither is, so planar must return null and the string
        // comparison runs just for formats that have a datatype.
        EXPECT_EQ(sigmf_datatype(format) == nullptr, f.datatype == nullptr);
        if (f.datatype != nullptr) {
            EXPECT_STREQ(sigmf_datatype(format), f.datatype);
        }
    }
    // Lookup is case-sensitive and does not take the datatype spelling; on failure the format
    // passed in stays as it was.
    sample_format format = format_cf32;
    EXPECT_FALSE(find_sample_format("CF32", &format));
    EXPECT_FALSE(find_sample_format("cf32_le", &format));
    EXPECT_EQ(format, format_cf32);
}

} // namespace
