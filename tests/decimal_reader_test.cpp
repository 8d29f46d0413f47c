// SPDX-License-Identifier: MIT
#include "common/decimal_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "bits.hpp"
#include "file_contents.hpp"

namespace {

struct number_case {
    std::string text;
    bool found;
    double value;
    std::size_t end; // where the next read starts
};

const double inf = HUGE_VAL;

const number_case number_cases[] = {
    {"50\n", true, 50.0, 2},
    {"  \t\n\v\f\r1000", true, 1000.0, 11},
    {"-2.5", true, -2.5, 4},
    {"+.5", true, 0.5, 3},
    {"5.", true, 5.0, 2},
    {".5e1", true, 5.0, 4},
    {"1e3", true, 1000.0, 3},
    {"1E+3x", true, 1000.0, 4},
    {"2.5e-1", true, 0.25, 6},
    {"0.1", true, 0.1, 3},
    {"-0", true, -0.0, 2},
    {"-0.0e5", true, -0.0, 6},
    {"1e", true, 1.0, 1},
    {"1e+", true, 1.0, 1},
    {"1e-x", true, 1.0, 1},
    {"1.e5", true, 1e5, 4},
    {"50,1000", true, 50.0, 2},
    {"12abc", true, 12.0, 2},
    {"1e999", true, inf, 5},
    {"-1e999", true, -inf, 6},
    {"1e-999", true, 0.0, 6},
    {"4.9406564584124654e-324", true, 0x1p-1074, 23}, // smallest subnormal
    {"2.4703282292062328e-324", true, 0x1p-1074, 23}, // just above half of it
    {"2.4703282292062327e-324", true, 0.0, 23},       // just below half
    {"1e99999999999999999999999999", true, inf, 28},
    {"1e-99999999999999999999999999", true, 0.0, 29},
    {"9007199254740993", true, 9007199254740992.0, 16}, // tie rounds to even
    {"9007199254740993.00000000000000000000001", true, 9007199254740994.0, 40},
    {".", false, 0.0, 0},
    {"+.", false, 0.0, 0},
    {"-", false, 0.0, 0},
    {"  -x", false, 0.0, 2},
    {"e5", false, 0.0, 0},
    {"inf", false, 0.0, 0},
    {"-infinity", false, 0.0, 0},
    {"nan", false, 0.0, 0},
    {"0x10", true, 0.0, 1}, // hexadecimal is not a number: "0" and then "x"
    {"", false, 0.0, 0},
    {"   ", false, 0.0, 3},
    {std::string("\0"
                 "5",
                 2),
     false, 0.0, 0},
    {std::string("5\0"
                 "5",
                 3),
     true, 5.0, 1},
};

// One read through the stream reader, from a file holding text.
struct text_read {
    bool found;
    double value;    // 0.0 when nothing was found
    std::size_t end; // where the next read starts
};

text_read read_text(const std::string& text)
{
    std::FILE* file = text_stream(text);
    if (file == nullptr)
        std::abort();
    text_input input = {file, {}, 0};
    text_read result = {false, 0.0, 0};
    result.found = read_decimal(&input, &result.value);
    result.end =
        static_cast<std::size_t>(std::ftell(file)) - static_cast<std::size_t>(input.pending_count);
    std::fclose(file);
    return result;
}

TEST(DecimalReaderTest, TakesLongestDecimalPrefix)
{
    for (const number_case& c : number_cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const text_read read = read_text(c.text);
        EXPECT_EQ(read.found, c.found);
        EXPECT_EQ(bits(read.value), bits(c.value));
        EXPECT_EQ(read.end, c.end);
    }
}

TEST(DecimalReaderTest, LongNumbersRoundCorrectly)
{
    // Digits far beyond what is kept still decide the rounding: the
    // halfway point between 1 and the next double, then a tiny excess.
    const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
    const std::string tail(5000, '0');
    const std::string below = halfway + tail;
    const std::string above = halfway + tail + "1";
    EXPECT_EQ(bits(read_text(below).value), bits(1.0));
    EXPECT_EQ(bits(read_text(above).value), bits(0x1.0000000000001p0));

    const std::string many_integer_digits = "1" + std::string(400, '0');
    EXPECT_EQ(bits(read_text(many_integer_digits).value), bits(inf));
    const std::string offset = "0." + std::string(5000, '0') + "1e5001";
    EXPECT_EQ(bits(read_text(offset).value), bits(1.0));
    const std::string small = "0." + std::string(320, '0') + "5e300";
    EXPECT_EQ(bits(read_text(small).value), bits(5e-21));
}

// The longest exact halfway case: the midpoint of 0x1.0000000000001p-1022
// and the next double has 768 significant digits, and only the last one
// makes it a tie, which goes to the even neighbour. One digit fewer kept
// and it rounds down.
TEST(DecimalReaderTest, LongestHalfwayCaseTiesToEven)
{
    const std::string midpoint_digits =
        "2225073858507202124188701479202220329072405282794390378143031338374351073192441946867544"
        "0643256388185138218821850243806999994773301300564988410779192874134192929720097048195199"
        "3067993290969042784064731682041565926728632933630474670123316852983422152744517260835859"
        "6545663192828352447877877998943107797838336991592885945552137141811284582511455843192230"
        "7989750439508685941245723089173894616936837232119137365897797772328669884035639025104444"
        "3035457396733706583981055420456693824658413747607155981176573877626747665912387199931904"
        "0063173347090030127901881752034471902500280612777779167983910905785840064647159438105114"
        "8915428277504117468219413395246668250343130618158782937900420539237507208336669324158000"
        "2758391118854188641513168478436313080237596295773983001708984375";
    ASSERT_EQ(midpoint_digits.size(), 768u);
    const std::string midpoint = "0." + std::string(307, '0') + midpoint_digits;
    EXPECT_EQ(bits(read_text(midpoint).value), bits(0x1.0000000000002p-1022));
    EXPECT_EQ(bits(read_text(midpoint + "0000").value), bits(0x1.0000000000002p-1022));
    std::string just_below = midpoint;
    just_below.back() = '4';
    EXPECT_EQ(bits(read_text(just_below).value), bits(0x1.0000000000001p-1022));
}

// Nearly a billion zeros before the digit cannot offset a written exponent
// of 10^10: the value is 10^(9 * 10^9), an infinity. A written exponent
// that stopped growing at 10^9 would keep only 10^9 of it and give 1. The
// text is streamed through a pipe, never held.
TEST(DecimalReaderTest, ExponentGrowsBeyondABillionZeros)
{
    const std::size_t zeros = 999999999;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(ends[0]);
        const std::string block(1 << 16, '0');
        bool sent = write(ends[1], "0.", 2) == 2;
        for (std::size_t left = zeros; sent && left > 0;) {
            const std::size_t piece = left < block.size() ? left : block.size();
            sent = write(ends[1], block.data(), piece) == static_cast<ssize_t>(piece);
            left -= piece;
        }
        const char tail[] = "1e10000000000\n";
        sent =
            sent && write(ends[1], tail, sizeof tail - 1) == static_cast<ssize_t>(sizeof tail - 1);
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    std::FILE* file = fdopen(ends[0], "r");
    ASSERT_NE(file, nullptr);
    text_input input = {file, {}, 0};
    double value = 0.0;
    EXPECT_TRUE(read_decimal(&input, &value));
    EXPECT_EQ(bits(value), bits(inf));
    std::fclose(file);
    int status = -1;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(status, 0);
}

// The two answers come from one stream: what the first read leaves is what
// the second read meets.
struct stream_case {
    std::string input;
    bool first_found;
    double first;
    bool second_found;
    double second;
    std::string left; // what stays unread
};

const stream_case stream_cases[] = {
    {"50\n1000\n", true, 50.0, true, 1000.0, "\n"},
    {"50 1000", true, 50.0, true, 1000.0, ""},
    {"1e\n5\n", true, 1.0, false, 0.0, "e\n5\n"},
    {"1e+x", true, 1.0, false, 0.0, "e+x"},
    {".\n5", false, 0.0, false, 0.0, ".\n5"},
    {"+.x", false, 0.0, false, 0.0, "+.x"},
    {"50,1000", true, 50.0, false, 0.0, ",1000"},
    {"abc 5", false, 0.0, false, 0.0, "abc 5"},
    {"", false, 0.0, false, 0.0, ""},
    {"12", true, 12.0, false, 0.0, ""},
    {"1.5e", true, 1.5, false, 0.0, "e"},
    {"3-4", true, 3.0, true, -4.0, ""},
    {"3e1e2", true, 30.0, false, 0.0, "e2"},
};

TEST(DecimalReaderTest, ReadsTwoAnswersFromOneStream)
{
    for (const stream_case& c : stream_cases) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        std::FILE* file = text_stream(c.input);
        ASSERT_NE(file, nullptr);

        text_input input = {file, {}, 0};
        double first = 0.0;
        double second = 0.0;
        EXPECT_EQ(read_decimal(&input, &first), c.first_found);
        EXPECT_EQ(read_decimal(&input, &second), c.second_found);
        EXPECT_EQ(bits(first), bits(c.first));
        EXPECT_EQ(bits(second), bits(c.second));

        std::string left;
        while (input.pending_count > 0)
            left += static_cast<char>(input.pending[--input.pending_count]);
        for (int character; (character = std::getc(file)) != EOF;)
            left += static_cast<char>(character);
        EXPECT_EQ(left, c.left);
        std::fclose(file);
    }
}

} // namespace
