// SPDX-License-Identifier: MIT
#include "common/sample_count.hpp"

bool scan_sample_count(const char* text, std::size_t* samples)
{
    const char* cursor = text;
    while (*cursor == ' ' || *cursor == '\t')
        ++cursor;
    if (*cursor == '-' || *cursor == '+')
        ++cursor;

    // The magnitude is refused as soon as it passes the limit, so any number
    // of digits is scanned without overflow.
    std::uint64_t magnitude = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(*cursor - '0');
        if (magnitude > max_samples)
            return false;
    }
    *samples = static_cast<std::size_t>(magnitude);
    return true;
}
