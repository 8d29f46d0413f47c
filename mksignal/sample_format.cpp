// SPDX-License-Identifier: MIT
#include "mksignal/sample_format.hpp"

#include <cstdint>
#include <cstring>

namespace {

struct format_name {
    const char* name;
    sample_format format;
    const char* datatype;
    std::size_t size;
};

const format_name format_names[] = {
    {"planar", format_planar, nullptr, 16},
    {"cf64", format_cf64, "cf64_le", 16},
    {"cf32", format_cf32, "cf32_le", 8},
    {"cs16", format_cs16, "ci16_le", 4},
};

const format_name& entry(sample_format format)
{
    return format_names[format];
}

// Stores the pattern least significant byte first, whatever the host.
void put_little_endian(std::uint64_t pattern, std::size_t size, unsigned char* bytes)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(pattern >> (8 * i));
}

void put_binary64(double value, unsigned char* bytes)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    put_little_endian(pattern, 8, bytes);
}

void put_binary32(double value, unsigned char* bytes)
{
    const auto single = static_cast<float>(value);
    std::uint32_t pattern;
    std::memcpy(&pattern, &single, sizeof pattern);
    put_little_endian(pattern, 4, bytes);
}

void put_int16(double value, unsigned char* bytes)
{
    const auto pattern = static_cast<std::uint16_t>(cs16_component(value));
    put_little_endian(pattern, 2, bytes);
}

} // namespace

bool find_sample_format(const char* name, sample_format* format)
{
    for (std::size_t i = 0; i < sizeof format_names / sizeof format_names[0]; ++i)
        if (std::strcmp(name, format_names[i].name) == 0) {
            *format = format_names[i].format;
            return true;
        }
    return false;
}

const char* sample_format_name(sample_format format)
{
    return entry(format).name;
}

const char* sigmf_datatype(sample_format format)
{
    return entry(format).datatype;
}

std::size_t sample_size(sample_format format)
{
    return entry(format).size;
}

short cs16_component(double value)
{
    const double scaled = 32767.0 * value;
    if (scaled != scaled)
        return 0;
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    // Adding and taking away 1.5 * 2^52 leaves the nearest integer, ties to
    // even, as every binary64 sum rounds: exact for any |scaled| < 2^51.
    constexpr double rounder = 6755399441055744.0;
    const double rounded = (scaled + rounder) - rounder;
    return static_cast<short>(rounded);
}

void interleave_samples(sample_format format, const double* real, const double* imag,
                        std::size_t count, unsigned char* bytes)
{
    if (format == format_cf64) {
        for (std::size_t i = 0; i < count; ++i) {
            put_binary64(real[i], bytes + 16 * i);
            put_binary64(imag[i], bytes + 16 * i + 8);
        }
    } else if (format == format_cf32) {
        for (std::size_t i = 0; i < count; ++i) {
            put_binary32(real[i], bytes + 8 * i);
            put_binary32(imag[i], bytes + 8 * i + 4);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            put_int16(real[i], bytes + 4 * i);
            put_int16(imag[i], bytes + 4 * i + 2);
        }
    }
}
