// SPDX-License-Identifier: MIT
#include "mksignal/sigmf_meta.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mksignal/signal_table.hpp"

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

// The command line in a canonical form: the signal, then each option it
// was given in the order of the option table (a sum's -f, -a and -p in
// the order given), then the format. Only texts the scanners took reach
// it: digits, signs, points, commas, exponents and prefix letters, nothing
// JSON must escape.
std::size_t canonical_command(const signal_request& request, char* text, std::size_t size)
{
    const signal_kind* kind = find_signal_named("convert");
    for (std::size_t i = 0; i < signal_kind_count; ++i)
        if (signal_kinds[i].command == request.command)
            kind = &signal_kinds[i];
    std::size_t length = 0;
    auto append = [&](const char* piece) {
        for (const char* c = piece; *c != '\0'; ++c, ++length)
            if (length + 1 < size)
                text[length] = *c;
    };
    append("mksignal ");
    append(kind->name);
    for (int id = 0; id < option_count; ++id)
        for (std::size_t i = 0; i < request.given_count; ++i) {
            if (request.given[i].id != id)
                continue;
            append(" ");
            append(option_text(request.given[i].id));
            if (request.given[i].text != nullptr) {
                append(" ");
                append(request.given[i].text);
            }
        }
    append(" -F ");
    append(sample_format_name(request.format));
    if (size > 0)
        text[length < size ? length : size - 1] = '\0';
    return length;
}

std::size_t sigmf_metadata(const signal_request& request, char* text, std::size_t size)
{
    const bool rate_given = request.rate_given;
    char rate[32] = "";
    if (rate_given)
        format_number(request.rate, rate, sizeof rate);
    const std::size_t command_length = canonical_command(request, nullptr, 0);
    char* command = static_cast<char*>(std::malloc(command_length + 1));
    if (command == nullptr)
        return 0;
    canonical_command(request, command, command_length + 1);

    const char* const pieces[] = {
        "{\n    \"global\": {\n        \"core:datatype\": \"",
        sigmf_datatype(request.format),
        "\",\n        \"core:description\": \"",
        command,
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
    if (length < size) {
        std::size_t at = 0;
        for (const char* piece : pieces)
            for (const char* character = piece; *character != '\0'; ++character)
                text[at++] = *character;
        text[at] = '\0';
    }
    std::free(command);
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
