// SPDX-License-Identifier: MIT
#pragma once

// A plain matcher for the decimal grammar, written apart from the scanner:
// it measures the parts of the number and hands the matched text to strtod.
#include <cstddef>
#include <cstdlib>
#include <string>

struct oracle_number {
    bool found;
    double value;
    std::size_t end;
};

inline bool oracle_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

inline std::size_t oracle_digits(const std::string& text, std::size_t i)
{
    while (i < text.size() && oracle_is_digit(text[i]))
        ++i;
    return i;
}

inline oracle_number oracle_scan(const std::string& text, std::size_t start)
{
    std::size_t i = start;
    const std::string white_space = " \t\n\r\v\f";
    while (i < text.size() && white_space.find(text[i]) != std::string::npos)
        ++i;
    const std::size_t number_start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t integer_end = oracle_digits(text, i);
    std::size_t end = integer_end;
    bool has_digits = integer_end > i;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction_end = oracle_digits(text, end + 1);
        if (has_digits || fraction_end > end + 1) {
            has_digits = true;
            end = fraction_end;
        }
    }
    if (!has_digits)
        return {false, 0.0, number_start};
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t exponent_end = oracle_digits(text, exponent);
        if (exponent_end > exponent)
            end = exponent_end;
    }
    const std::string matched = text.substr(number_start, end - number_start);
    return {true, std::strtod(matched.c_str(), nullptr), end};
}
