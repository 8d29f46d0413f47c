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
    const signal_kind* signal = request.signal;
    const bool rate_given = signal != nullptr || request.rate_given;
    char rate[32] = "";
    if (rate_given)
        format_number(signal != nullptr ? signal->sample_rate(request.parameters) : request.rate,
                      rate, sizeof rate);

    // The command that makes the same samples, in one form: the command,
    // -n, the signal's options in the order of its row, -F. Only texts the
    // number scanners took reach it: digits, signs, points, exponents and
    // prefix letters, nothing JSON must escape.
    char option_names[max_parameters][5] = {};
    const char* pieces[32] = {
        "{\n    \"global\": {\n        \"core:datatype\": \"",
        sigmf_datatype(request.format),
        "\",\n        \"core:description\": \"mksignal ",
        signal != nullptr ? signal->name : "convert",
    };
    std::size_t count = 4;
    if (signal != nullptr) {
        pieces[count++] = " -n ";
        pieces[count++] = request.samples_text;
        for (std::size_t i = 0; i < signal->option_count; ++i) {
            std::snprintf(option_names[i], sizeof option_names[i], " -%c ",
                          signal->options[i].letter);
            pieces[count++] = option_names[i];
            pieces[count++] = request.parameter_texts[i];
        }
    } else if (request.rate_given) {
        pieces[count++] = " -r ";
        pieces[count++] = request.rate_text;
    }
    const char* const rest[] = {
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
    for (const char* piece : rest)
        pieces[count++] = piece;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i)
        length += std::strlen(pieces[i]);
    if (length >= size)
        return length;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (const char* character = pieces[i]; *character != '\0'; ++character)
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
