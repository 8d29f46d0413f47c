// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Largest sample count accepted: the largest magnitude a signed 32-bit
// integer holds.
constexpr std::size_t max_samples = 2147483647;

// Scans a sample count: blanks and tabs are skipped, one optional sign is
// taken, then decimal digits up to the first other character; the rest is
// ignored and no digits give 0. The count is the magnitude. Returns false,
// leaving *samples alone, when the magnitude exceeds max_samples.
bool scan_sample_count(const char* text, std::size_t* samples);
