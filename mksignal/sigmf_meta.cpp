// SPDX-License-Identifier: MIT
#include "mksignal/sigmf_meta.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

struct text_buffer {
    char* text;
    std::size_t size;
    std::size_t length;
    bool overflow;
};

__attribute__((format(printf, 2, 3))) void append(text_buffer* buffer, const char* format, ...)
{
    if (buffer->overflow)
        return;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer->text + buffer->length,
                                       buffer->size - buffer->length, format, arguments);
    va_end(arguments);
    if (written < 0 || static_cast<std::size_t>(written) >= buffer->size - buffer->length)
        buffer->overflow = true;
    else
        buffer->length += static_cast<std::size_t>(written);
}

// A whole rate as its digits (48000, not 4.8e+04), any other as the
// shortest decimal that reads back as the same binary64: a reader gets the
// very rate the samples used.
void append_number(text_buffer* buffer, double value)
{
    char digits[32];
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        append(buffer, "%.0f", value);
        return;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(digits, sizeof digits, "%.*g", precision, value);
        if (std::strtod(digits, nullptr) == value)
            break;
    }
    append(buffer, "%s", digits);
}

// Only texts the number scanners took reach the description: digits,
// signs, points, exponents and prefix letters, nothing JSON must escape.
void append_description(text_buffer* buffer, const signal_request& request)
{
    const char* const commands[] = {"tone", "pulse", "convert"};
    append(buffer, "mksignal %s", commands[request.command]);
    if (request.command != command_convert) {
        const bool tone = request.command == command_tone;
        append(buffer, " -n %s %s %s %s %s", request.samples_text, tone ? "-f" : "-w",
               request.first_text, tone ? "-r" : "-t", request.second_text);
    } else if (request.rate_given) {
        append(buffer, " -r %s", request.second_text);
    }
    append(buffer, " -F %s", request.format == format_cf64   ? "cf64"
                             : request.format == format_cf32 ? "cf32"
                                                             : "cs16");
}

} // namespace

std::size_t sigmf_metadata(const signal_request& request, char* text, std::size_t size)
{
    text_buffer buffer = {text, size, 0, false};
    append(&buffer, "{\n    \"global\": {\n");
    append(&buffer, "        \"core:datatype\": \"%s\",\n", sigmf_datatype(request.format));
    append(&buffer, "        \"core:description\": \"");
    append_description(&buffer, request);
    append(&buffer, "\",\n");
    if (request.rate_given) {
        append(&buffer, "        \"core:sample_rate\": ");
        append_number(&buffer, request.command == command_pulse ? 1.0 / request.second_parameter
                                                                : request.second_parameter);
        append(&buffer, ",\n");
    }
    append(&buffer, "        \"core:version\": \"%s\"\n    },\n", sigmf_version);
    append(&buffer, "    \"captures\": [\n        {\n            \"core:sample_start\": 0\n");
    append(&buffer, "        }\n    ],\n    \"annotations\": []\n}\n");
    return buffer.overflow ? 0 : buffer.length;
}
