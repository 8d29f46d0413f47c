// SPDX-License-Identifier: MIT
#include "mksignal/sigmf_meta.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A whole rate as its digits (48000, not 4.8e+04), any other as the
// shortest decimal that reads back as the same binary64: a reader gets the
// very rate the samples used.
void format_number(double value, char* digits, std::size_t size)
{
    if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
        std::snprintf(digits, size, "%.0f", value);
        return;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(digits, size, "%.*g", precision, value);
        if (std::strtod(digits, nullptr) == value)
            return;
    }
}

} // namespace

std::size_t sigmf_metadata(const signal_request& request, char* text, std::size_t size)
{
    const char* const commands[] = {"tone", "pulse", "convert"};
    const bool tone = request.command == command_tone;
    const bool generated = request.command != command_convert;
    const bool rate_given = request.rate_given;
    char rate[32] = "";
    if (rate_given)
        format_number(request.command == command_pulse ? 1.0 / request.second_parameter
                                                       : request.second_parameter,
                      rate, sizeof rate);

    // Only texts the number scanners took reach the description: digits,
    // signs, points, exponents and prefix letters, nothing JSON must escape.
    const char* const pieces[] = {
        "{\n    \"global\": {\n        \"core:datatype\": \"",
        sigmf_datatype(request.format),
        "\",\n        \"core:description\": \"mksignal ",
        commands[request.command],
        generated ? " -n " : "",
        generated ? request.samples_text : "",
        generated ? (tone ? " -f " : " -w ") : "",
        generated ? request.first_text : "",
        rate_given ? (request.command == command_pulse ? " -t " : " -r ") : "",
        rate_given ? request.second_text : "",
        " -F ",
        sample_format_name(request.format),
        "\",\n",
        rate_given ? "        \"core:sample_rate\": " : "",
        rate,
        rate_given ? ",\n" : "",
        "        \"core:version\": \"",
        sigmf_version,
        "\"\n    },\n    \"captures\": [\n        {\n            \"core:sample_start\": 0\n",
        "        }\n    ],\n    \"annotations\": []\n}\n",
    };
    std::size_t length = 0;
    for (const char* piece : pieces)
        length += std::strlen(piece);
    if (length >= size)
        return length;
    std::size_t at = 0;
    for (const char* piece : pieces)
        for (const char* character = piece; *character != '\0'; ++character)
            text[at++] = *character;
    text[at] = '\0';
    return length;
}

std::size_t recording_name_length(const char* output)
{
    const std::size_t length = std::strlen(output);
    for (const char* ending : {".sigmf-data", ".sigmf-meta"}) {
        const std::size_t ending_length = std::strlen(ending);
        if (length >= ending_length && std::strcmp(output + length - ending_length, ending) == 0)
            return length - ending_length;
    }
    return length;
}
