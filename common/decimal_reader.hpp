#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Significant digits kept. Deciding the correctly rounded binary64 of any
// decimal never needs more than 767; later digits only matter as "some
// non-zero digit follows", which the sticky flag keeps.
constexpr std::size_t decimal_scanner_max_digits = 800;

// Incremental matcher for one decimal number,
//   [+-]? ( digits ( "." digits? )? | "." digits ) ( [eE] [+-]? digits )?
// fed one character at a time, holding the value of the longest prefix that
// forms a number in bounded memory, however long the text.
struct decimal_scanner {
    int state;
    std::size_t fed_length;     // characters accepted by decimal_scanner_feed
    std::size_t matched_length; // longest accepted prefix that is a number
    bool negative;
    char digits[decimal_scanner_max_digits];
    std::size_t digit_count;
    bool sticky;
    std::int64_t point_position; // value is 0.digits times 10^point_position
    bool exponent_negative;
    std::int64_t exponent;
};

void decimal_scanner_start(decimal_scanner* scanner);

// Takes one more character. Returns false, taking nothing, when the
// character cannot continue any number; the scan is then over.
bool decimal_scanner_feed(decimal_scanner* scanner, int character);

// The correctly rounded binary64 of the longest matched prefix; overflow
// gives an infinity. Only meaningful when matched_length is not 0.
double decimal_scanner_value(const decimal_scanner* scanner);

// White space skipped before a number: blank, tab, line feed, carriage
// return, vertical tab and form feed.
bool is_decimal_space(int character);

struct decimal_scan {
    bool found;
    double value;      // 0.0 when nothing was found
    std::size_t end;   // offset just after the number, or after the white
                       // space when no number was found
};

// Reads one number from the start of text: white space, then the longest
// prefix that forms a decimal number. "inf", "nan" and hexadecimal forms
// are not numbers.
decimal_scan scan_decimal(const char* text, std::size_t length);

// A character stream with room to give back the few characters that a
// number read takes beyond its longest matching prefix.
struct text_input {
    std::FILE* file;
    int pending[4];
    int pending_count;
};

// Reads one number from input as scan_decimal does and leaves everything
// after it, or everything after the white space when there is no number,
// to be read next. Returns false, leaving *value alone, when there is no
// number.
bool read_decimal(text_input* input, double* value);
