// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>

// A character stream with room to give back the few characters that a
// number read takes beyond the number itself.
struct text_input {
    std::FILE* file;
    int pending[3]; // given back, the last one to be read first
    int pending_count;
};

// Reads one decimal number: white space (blank, tab, line feed, carriage
// return, vertical tab, form feed) is skipped, then the longest prefix of
//   [+-]? ( digits ( "." digits? )? | "." digits ) ( [eE] [+-]? digits )?
// is taken, in bounded memory however long it is, and converted to the
// correctly rounded binary64 (an infinity when it overflows). Everything
// after the number, or after the white space when there is none, is left to
// be read next. Returns false, leaving *value alone, when there is no
// number; "inf", "nan" and hexadecimal forms are not numbers.
bool read_decimal(text_input* input, double* value);
