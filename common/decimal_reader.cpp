// SPDX-License-Identifier: MIT
#include "common/decimal_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Significant digits kept. Deciding the correctly rounded binary64 of any
// decimal needs up to 768 (the longest exact halfway case between two
// doubles); later digits only matter as "some non-zero digit follows",
// which the sticky flag keeps.
constexpr std::size_t max_digits = 800;

// The written exponent stops growing here, far beyond any exponent that
// leading or trailing zeros in the text could still offset, and far below
// where its sum with the point position could overflow.
constexpr std::int64_t exponent_saturation = 100000000000000000;

// Beyond this decimal exponent the value is zero or an infinity whatever the
// digits, so the spelt-out exponent is cut to it.
constexpr std::int64_t exponent_limit = 1000000000;

// The digits of a number, worth 0.digits times 10^point_position.
struct significand {
    char digits[max_digits];
    std::size_t count;
    bool sticky; // a non-zero digit beyond max_digits was dropped
    std::int64_t point_position;
    bool any_digit; // a digit was read, leading zeros included
};

bool is_digit(int character)
{
    return character >= '0' && character <= '9';
}

bool is_space(int character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r'
        || character == '\v' || character == '\f';
}

bool is_sign(int character)
{
    return character == '+' || character == '-';
}

int next_character(text_input* input)
{
    if (input->pending_count > 0)
        return input->pending[--input->pending_count];
    return std::getc(input->file);
}

// Characters are given back in reverse order of reading.
void give_back(text_input* input, int character)
{
    if (character != EOF)
        input->pending[input->pending_count++] = character;
}

// Takes digits while they come and returns the first other character.
// Leading zeros only move the point; digits beyond max_digits only count.
int read_digits(text_input* input, int character, bool in_fraction, significand* number)
{
    for (; is_digit(character); character = next_character(input)) {
        number->any_digit = true;
        if (number->count == 0 && character == '0') {
            if (in_fraction)
                --number->point_position;
            continue;
        }
        if (number->count < max_digits)
            number->digits[number->count++] = static_cast<char>(character);
        else if (character != '0')
            number->sticky = true;
        if (!in_fraction)
            ++number->point_position;
    }
    return character;
}

// Reads an optional sign and the digits after an exponent mark, and
// returns the character after them. Without digits the mark is no part of
// the number: what followed it is given back and the mark is returned.
int read_exponent(text_input* input, int mark, std::int64_t* exponent)
{
    int character = next_character(input);
    int sign = 0;
    if (is_sign(character)) {
        sign = character;
        character = next_character(input);
    }
    if (!is_digit(character)) {
        give_back(input, character);
        if (sign != 0)
            give_back(input, sign);
        return mark;
    }
    for (; is_digit(character); character = next_character(input))
        if (*exponent < exponent_saturation)
            *exponent = *exponent * 10 + (character - '0');
    if (sign == '-')
        *exponent = -*exponent;
    return character;
}

// The bounded form is spelt out again and converted by the C library, which
// rounds correctly however many digits it is given (glibc and musl do; the
// C standard promises it only up to DECIMAL_DIG digits).
double to_binary64(const significand& number, bool negative, std::int64_t written_exponent)
{
    if (number.count == 0)
        return negative ? -0.0 : 0.0;
    std::int64_t exponent = written_exponent + number.point_position;
    if (exponent > exponent_limit)
        exponent = exponent_limit;
    if (exponent < -exponent_limit)
        exponent = -exponent_limit;

    char text[max_digits + 32];
    std::size_t length = 0;
    if (negative)
        text[length++] = '-';
    text[length++] = '0';
    text[length++] = '.';
    for (std::size_t i = 0; i < number.count; ++i)
        text[length++] = number.digits[i];
    if (number.sticky)
        text[length++] = '1';
    std::snprintf(text + length, sizeof text - length, "e%lld", static_cast<long long>(exponent));
    return std::strtod(text, nullptr);
}

} // namespace

bool read_decimal(text_input* input, double* value)
{
    int character = next_character(input);
    while (is_space(character))
        character = next_character(input);

    int sign = 0;
    if (is_sign(character)) {
        sign = character;
        character = next_character(input);
    }

    significand number{};
    character = read_digits(input, character, false, &number);
    int point = 0;
    if (character == '.') {
        point = character;
        character = read_digits(input, next_character(input), true, &number);
    }
    if (!number.any_digit) {
        // A sign, a point or both with no digit are no number: all of it
        // stays unread.
        give_back(input, character);
        if (point != 0)
            give_back(input, point);
        if (sign != 0)
            give_back(input, sign);
        return false;
    }

    std::int64_t exponent = 0;
    if (character == 'e' || character == 'E')
        character = read_exponent(input, character, &exponent);
    give_back(input, character);
    *value = to_binary64(number, sign == '-', exponent);
    return true;
}
