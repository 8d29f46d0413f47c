// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstring>

// Doubles are compared by bit pattern: 0.0 and -0.0 differ, and so does
// every last-place rounding.
inline std::uint64_t bits(double value)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}
