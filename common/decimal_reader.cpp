#include "decimal_reader.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

enum scanner_state {
    state_start,
    state_sign,          // sign, no digit yet
    state_leading_point, // optional sign and ".", no digit yet
    state_integer,       // digits before any point (a number)
    state_point,         // digits and a point (a number)
    state_fraction,      // digits after the point (a number)
    state_exponent_mark, // number followed by "e"
    state_exponent_sign, // number followed by "e" and a sign
    state_exponent,      // exponent digits (a number)
};

// The written exponent stops growing here, far beyond any exponent that
// leading or trailing zeros in the text could still offset, and far below
// where its sum with the point position could overflow.
constexpr std::int64_t exponent_saturation = 100000000000000000;

// Beyond this decimal exponent the value is zero or an infinity whatever the
// digits, so the spelt-out exponent is cut to it.
constexpr std::int64_t exponent_limit = 1000000000;

bool is_digit(int character)
{
    return character >= '0' && character <= '9';
}

void take_mantissa_digit(decimal_scanner* scanner, int character, bool in_fraction)
{
    if (scanner->digit_count == 0 && character == '0') {
        if (in_fraction)
            --scanner->point_position;
        return;
    }
    if (scanner->digit_count < decimal_scanner_max_digits)
        scanner->digits[scanner->digit_count++] = static_cast<char>(character);
    else if (character != '0')
        scanner->sticky = true;
    if (!in_fraction)
        ++scanner->point_position;
}

void take_exponent_digit(decimal_scanner* scanner, int character)
{
    if (scanner->exponent < exponent_saturation)
        scanner->exponent = scanner->exponent * 10 + (character - '0');
}

int next_state(const decimal_scanner* scanner, int character)
{
    const bool digit = is_digit(character);
    const bool exponent_mark = character == 'e' || character == 'E';
    const bool sign = character == '+' || character == '-';
    switch (scanner->state) {
    case state_start:
        if (sign)
            return state_sign;
        [[fallthrough]];
    case state_sign:
        if (digit)
            return state_integer;
        return character == '.' ? state_leading_point : -1;
    case state_leading_point:
        return digit ? state_fraction : -1;
    case state_integer:
        if (character == '.')
            return state_point;
        [[fallthrough]];
    case state_point:
    case state_fraction:
        if (digit)
            return scanner->state == state_integer ? state_integer : state_fraction;
        return exponent_mark ? state_exponent_mark : -1;
    case state_exponent_mark:
        if (sign)
            return state_exponent_sign;
        [[fallthrough]];
    case state_exponent_sign:
    case state_exponent:
        break;
    }
    return digit ? state_exponent : -1;
}

bool is_number_state(int state)
{
    return state == state_integer || state == state_point || state == state_fraction
        || state == state_exponent;
}

} // namespace

void decimal_scanner_start(decimal_scanner* scanner)
{
    *scanner = decimal_scanner{};
    scanner->state = state_start;
}

bool decimal_scanner_feed(decimal_scanner* scanner, int character)
{
    const int state = next_state(scanner, character);
    if (state < 0)
        return false;

    if (state == state_sign)
        scanner->negative = character == '-';
    else if (state == state_exponent_sign)
        scanner->exponent_negative = character == '-';
    else if (state == state_integer || state == state_fraction)
        take_mantissa_digit(scanner, character, state == state_fraction);
    else if (state == state_exponent)
        take_exponent_digit(scanner, character);

    scanner->state = state;
    ++scanner->fed_length;
    if (is_number_state(state))
        scanner->matched_length = scanner->fed_length;
    return true;
}

double decimal_scanner_value(const decimal_scanner* scanner)
{
    if (scanner->digit_count == 0)
        return scanner->negative ? -0.0 : 0.0;

    // An exponent mark without digits is not part of the number; its
    // exponent is still 0 then, so it adds nothing.
    std::int64_t exponent = scanner->exponent_negative ? -scanner->exponent : scanner->exponent;
    exponent += scanner->point_position;
    if (exponent > exponent_limit)
        exponent = exponent_limit;
    if (exponent < -exponent_limit)
        exponent = -exponent_limit;

    // The bounded form is spelt out again and converted by the C library,
    // whose conversion is correctly rounded.
    char text[decimal_scanner_max_digits + 32];
    std::size_t length = 0;
    if (scanner->negative)
        text[length++] = '-';
    text[length++] = '0';
    text[length++] = '.';
    for (std::size_t i = 0; i < scanner->digit_count; ++i)
        text[length++] = scanner->digits[i];
    if (scanner->sticky)
        text[length++] = '1';
    std::snprintf(text + length, sizeof text - length, "e%lld", static_cast<long long>(exponent));
    return std::strtod(text, nullptr);
}

bool is_decimal_space(int character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r'
        || character == '\v' || character == '\f';
}

decimal_scan scan_decimal(const char* text, std::size_t length)
{
    std::size_t start = 0;
    while (start < length && is_decimal_space(static_cast<unsigned char>(text[start])))
        ++start;

    decimal_scanner scanner;
    decimal_scanner_start(&scanner);
    for (std::size_t i = start; i < length; ++i)
        if (!decimal_scanner_feed(&scanner, static_cast<unsigned char>(text[i])))
            break;

    if (scanner.matched_length == 0)
        return decimal_scan{false, 0.0, start};
    return decimal_scan{true, decimal_scanner_value(&scanner), start + scanner.matched_length};
}

namespace {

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

} // namespace

bool read_decimal(text_input* input, double* value)
{
    int character = next_character(input);
    while (is_decimal_space(character))
        character = next_character(input);

    // What was fed beyond the longest number is at most an exponent mark
    // and its sign, or a sign and a point, so three characters go back at
    // most, the one that ended the scan included.
    decimal_scanner scanner;
    decimal_scanner_start(&scanner);
    int unmatched[2];
    std::size_t unmatched_count = 0;
    while (character != EOF && decimal_scanner_feed(&scanner, character)) {
        if (scanner.matched_length == scanner.fed_length)
            unmatched_count = 0;
        else
            unmatched[unmatched_count++] = character;
        character = next_character(input);
    }
    give_back(input, character);
    while (unmatched_count > 0)
        give_back(input, unmatched[--unmatched_count]);

    if (scanner.matched_length == 0)
        return false;
    *value = decimal_scanner_value(&scanner);
    return true;
}
