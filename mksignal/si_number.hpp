// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Which letters may follow a number: k M G multiply counts and frequencies
// by 10^3, 10^6 and 10^9; m u n multiply times by 10^-3, 10^-6 and 10^-9.
enum si_prefixes { count_prefixes, time_prefixes };

// Scans the whole text as a decimal in the grammar the programs read,
//   [+-]? ( digits ( "." digits? )? | "." digits ) ( [eE] [+-]? digits )?
// followed by at most one prefix letter of the family. The prefix moves the
// decimal point of the text itself, so "48k" is read as "48000" and "100n"
// as "0.000000100": one correctly rounded conversion, never a product of
// two rounded values. Returns false, leaving *value alone, for anything
// else: blanks, other letters, "inf", "nan", hexadecimal forms. An
// overflow gives an infinity, which the caller refuses.
bool scan_si_decimal(const char* text, si_prefixes family, double* value);

// Scans a sample count in the same grammar with k M G, or with a binary
// prefix Ki Mi Gi (2^10, 2^20, 2^30) instead: the number the text spells
// must be whole and from 0 to max_samples ("1e6", "1.5k", "64Ki" and
// "1.5Ki" are counts, "1.5", "-3", "0.3Ki" and "16abc" are not). Returns
// false, leaving *samples alone, otherwise.
bool scan_si_count(const char* text, std::size_t* samples);

// Whether a text scan_si_decimal took spells zero: no digit but 0 before
// its exponent. A nonzero text that reads as zero is too small for
// binary64, as one that reads as an infinity is too large.
bool si_text_is_zero(const char* text);
