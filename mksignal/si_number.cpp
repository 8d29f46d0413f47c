// SPDX-License-Identifier: MIT
#include "mksignal/si_number.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/decimal_reader.hpp"
#include "common/sample_count.hpp"

namespace {

// Beyond this the exponent says "zero or too large" whatever the digits, and
// adding a prefix's shift to it cannot overflow.
constexpr std::int64_t exponent_limit = 1000000000;

// Where the parts of a decimal text lie, as offsets into it.
struct decimal_text {
    bool negative;
    const char* integer_digits;
    std::size_t integer_count;
    const char* fraction_digits;
    std::size_t fraction_count;
    const char* exponent; // from the "e" on, or nullptr
    std::int64_t exponent_value;
    int shift; // the prefix's power of ten
};

bool is_digit(char character)
{
    return character >= '0' && character <= '9';
}

std::size_t count_digits(const char* text)
{
    std::size_t count = 0;
    while (is_digit(text[count]))
        ++count;
    return count;
}

int prefix_shift(char letter, si_prefixes family)
{
    const char* const letters = family == count_prefixes ? "kMG" : "mun";
    const int shifts[2][3] = {{3, 6, 9}, {-3, -6, -9}};
    for (int i = 0; i < 3; ++i)
        if (letter == letters[i])
            return shifts[family == count_prefixes ? 0 : 1][i];
    return 0;
}

bool split_decimal(const char* text, si_prefixes family, decimal_text* parts)
{
    const char* cursor = text;
    parts->negative = *cursor == '-';
    if (*cursor == '-' || *cursor == '+')
        ++cursor;

    parts->integer_digits = cursor;
    parts->integer_count = count_digits(cursor);
    cursor += parts->integer_count;
    parts->fraction_digits = cursor;
    parts->fraction_count = 0;
    if (*cursor == '.') {
        parts->fraction_digits = ++cursor;
        parts->fraction_count = count_digits(cursor);
        cursor += parts->fraction_count;
    }
    if (parts->integer_count + parts->fraction_count == 0)
        return false;

    parts->exponent = nullptr;
    parts->exponent_value = 0;
    if (*cursor == 'e' || *cursor == 'E') {
        parts->exponent = cursor++;
        const bool exponent_negative = *cursor == '-';
        if (*cursor == '-' || *cursor == '+')
            ++cursor;
        if (!is_digit(*cursor))
            return false;
        for (; is_digit(*cursor); ++cursor)
            if (parts->exponent_value < exponent_limit)
                parts->exponent_value = parts->exponent_value * 10 + (*cursor - '0');
        if (exponent_negative)
            parts->exponent_value = -parts->exponent_value;
    }

    parts->shift = 0;
    if (*cursor != '\0') {
        parts->shift = prefix_shift(*cursor, family);
        if (parts->shift == 0 || cursor[1] != '\0')
            return false;
    }
    return true;
}

// Digit i of the digits before and after the point together, or '0' past
// either end.
char digit_at(const decimal_text& parts, std::int64_t i)
{
    if (i < 0)
        return '0';
    const auto index = static_cast<std::size_t>(i);
    if (index < parts.integer_count)
        return parts.integer_digits[index];
    if (index - parts.integer_count < parts.fraction_count)
        return parts.fraction_digits[index - parts.integer_count];
    return '0';
}

} // namespace

bool scan_si_decimal(const char* text, si_prefixes family, double* value)
{
    decimal_text parts;
    if (!split_decimal(text, family, &parts))
        return false;

    // The digits again, with the point moved by the prefix: at most nine
    // zeros more on either side, then the exponent as it was written.
    const std::size_t length = std::strlen(text);
    char* shifted = static_cast<char*>(std::malloc(length + 16));
    if (shifted == nullptr)
        return false;
    const auto digit_count = static_cast<std::int64_t>(parts.integer_count + parts.fraction_count);
    const std::int64_t point = static_cast<std::int64_t>(parts.integer_count) + parts.shift;
    std::size_t out = 0;
    if (parts.negative)
        shifted[out++] = '-';
    const std::int64_t first = point < 0 ? point : 0;
    const std::int64_t last = point > digit_count ? point : digit_count;
    for (std::int64_t i = first; i < last; ++i) {
        if (i == point)
            shifted[out++] = '.';
        shifted[out++] = digit_at(parts, i);
    }
    if (parts.exponent != nullptr) {
        const std::size_t exponent_length =
            std::strlen(parts.exponent) - (parts.shift != 0 ? 1 : 0);
        for (std::size_t i = 0; i < exponent_length; ++i)
            shifted[out++] = parts.exponent[i];
    }

    std::FILE* file = fmemopen(shifted, out, "r");
    bool read = false;
    if (file != nullptr) {
        text_input input = {file, {}, 0};
        read = read_decimal(&input, value);
        std::fclose(file);
    }
    std::free(shifted);
    return read;
}

namespace {

// The power of two a binary prefix at the end of text stands for, 0 when
// there is none.
int binary_shift(const char* text, std::size_t length)
{
    if (length < 3 || text[length - 1] != 'i')
        return 0;
    const char letter = text[length - 2];
    return letter == 'K' ? 10 : letter == 'M' ? 20 : letter == 'G' ? 30 : 0;
}

// The count the digits spell, times 2^shift; false unless it is whole and
// at most max_samples. The digits after the point are doubled as decimal
// digits, so that 1.5Ki is exactly 1536 and 0.3Ki no count at all.
bool whole_count(const decimal_text& parts, int shift, std::size_t* samples)
{
    // The decimal point's place among the digits once the exponent and the
    // prefix have moved it.
    const std::int64_t point =
        static_cast<std::int64_t>(parts.integer_count) + parts.exponent_value + parts.shift;
    const auto digit_count = static_cast<std::int64_t>(parts.integer_count + parts.fraction_count);
    std::int64_t first_nonzero = 0;
    while (first_nonzero < digit_count && digit_at(parts, first_nonzero) == '0')
        ++first_nonzero;
    if (first_nonzero == digit_count) {
        if (parts.negative)
            return false;
        *samples = 0;
        return true;
    }
    std::int64_t last_nonzero = digit_count - 1;
    while (digit_at(parts, last_nonzero) == '0')
        --last_nonzero;
    // A whole multiple of 2^shift / 10^s needs s <= shift.
    if (parts.negative || last_nonzero - point >= shift || point - first_nonzero > 10)
        return false;

    std::uint64_t count = 0;
    for (std::int64_t i = first_nonzero; i < point; ++i)
        count = count * 10 + static_cast<std::uint64_t>(digit_at(parts, i) - '0');
    int fraction[32] = {};
    const std::int64_t fraction_count = last_nonzero >= point ? last_nonzero - point + 1 : 0;
    for (std::int64_t i = 0; i < fraction_count; ++i)
        fraction[i] = digit_at(parts, point + i) - '0';
    for (int doubling = 0; doubling < shift; ++doubling) {
        int carry = 0;
        for (std::int64_t i = fraction_count - 1; i >= 0; --i) {
            const int digit = 2 * fraction[i] + carry;
            fraction[i] = digit % 10;
            carry = digit / 10;
        }
        count = 2 * count + static_cast<std::uint64_t>(carry);
    }
    for (std::int64_t i = 0; i < fraction_count; ++i)
        if (fraction[i] != 0)
            return false;
    if (count > max_samples)
        return false;
    *samples = static_cast<std::size_t>(count);
    return true;
}

} // namespace

bool scan_si_count(const char* text, std::size_t* samples)
{
    const std::size_t length = std::strlen(text);
    const int shift = binary_shift(text, length);
    decimal_text parts;
    if (shift == 0)
        return split_decimal(text, count_prefixes, &parts) && whole_count(parts, 0, samples);
    // The number before a binary prefix takes no decimal prefix of its own.
    char* number = static_cast<char*>(std::malloc(length - 1));
    if (number == nullptr)
        return false;
    std::memcpy(number, text, length - 2);
    number[length - 2] = '\0';
    const bool read = split_decimal(number, count_prefixes, &parts) && parts.shift == 0
        && whole_count(parts, shift, samples);
    std::free(number);
    return read;
}

bool si_text_is_zero(const char* text)
{
    for (const char* character = text; *character != '\0'; ++character) {
        if (*character == 'e' || *character == 'E')
            return true;
        if (*character >= '1' && *character <= '9')
            return false;
    }
    return true;
}
