// SPDX-License-Identifier: MIT
#include "mksignal/command_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <getopt.h>

#include "mksignal/si_number.hpp"
#include "mksignal/sigmf_meta.hpp"

namespace {

constexpr int sigmf_option = 256;

// The options every signal has, then --help.
const option common_options[] = {
    {"samples", required_argument, nullptr, 'n'},  {"format", required_argument, nullptr, 'F'},
    {"sigmf", no_argument, nullptr, sigmf_option}, {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},          {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
};
constexpr std::size_t common_count = sizeof common_options / sizeof common_options[0];

const option convert_options[] = {
    {"rate", required_argument, nullptr, 'r'},     {"format", required_argument, nullptr, 'F'},
    {"sigmf", no_argument, nullptr, sigmf_option}, {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'j'},  {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
};

// The long and the short options of one command, for getopt; ":" first
// for a missing value.
struct command_options {
    option long_options[common_count + max_parameters + 1];
    char short_options[2 * (common_count + max_parameters) + 2];
};

void signal_options(const signal_kind& signal, command_options* options)
{
    std::size_t count = 0;
    for (const option& common : common_options)
        options->long_options[count++] = common;
    char* letters = options->short_options;
    *letters++ = ':';
    for (const char* common = "n:F:o:j:qh"; *common != '\0'; ++common)
        *letters++ = *common;
    for (std::size_t i = 0; i < signal.option_count; ++i) {
        const signal_option& parameter = signal.options[i];
        options->long_options[count++] = {parameter.long_name, required_argument, nullptr,
                                          parameter.letter};
        *letters++ = parameter.letter;
        *letters++ = ':';
    }
    options->long_options[count] = {nullptr, 0, nullptr, 0};
    *letters = '\0';
}

bool refuse(usage_error* error, const char* option, const char* text, const char* complaint)
{
    *error = {option, text, complaint};
    return false;
}

// The option word as typed, without its "=VALUE".
const char* typed_name(const char* word)
{
    static char name[32];
    const std::size_t length = std::strcspn(word, "=");
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length), word);
    return name;
}

// The long options the typed name abbreviates, as "--samples or --sigmf",
// when it abbreviates more than one; nullptr otherwise.
const char* ambiguous_candidates(const char* word, const option* options)
{
    static char candidates[160];
    const char* name = typed_name(word) + 2;
    const std::size_t length = std::strlen(name);
    int matches = 0;
    for (const option* candidate = options; candidate->name != nullptr; ++candidate)
        if (std::strncmp(candidate->name, name, length) == 0) {
            if (matches == 0)
                candidates[0] = '\0';
            const std::size_t at = std::strlen(candidates);
            std::snprintf(candidates + at, sizeof candidates - at, "%s--%s",
                          matches > 0 ? " or " : "", candidate->name);
            ++matches;
        }
    return matches > 1 ? candidates : nullptr;
}

// What getopt could not take. A long option's word is the last one it read
// (last_word), a short one is named by its letter, as it may stand in a
// cluster after others; optopt holds that letter, or the code of a long
// option given a value it does not take, or 0.
bool refuse_unknown(const char* last_word, int unknown, const option* long_options,
                    usage_error* error)
{
    const bool long_word = std::strncmp(last_word, "--", 2) == 0;
    if (long_word && (unknown == sigmf_option || unknown == 'h' || unknown == 'q'))
        return refuse(error, typed_name(last_word), nullptr, "takes no value");
    if (long_word && unknown == 0) {
        const char* candidates = ambiguous_candidates(last_word, long_options);
        if (candidates != nullptr) {
            static char complaint[192];
            std::snprintf(complaint, sizeof complaint, "is ambiguous: %s", candidates);
            return refuse(error, typed_name(last_word), nullptr, complaint);
        }
        return refuse(error, nullptr, last_word, "not an option of this command");
    }
    static char short_option[] = "-?";
    short_option[1] = static_cast<char>(unknown);
    return refuse(error, nullptr, short_option, "not an option of this command");
}

// "-f" for 'f', "--sigmf" for its code.
const char* option_name(int code)
{
    if (code == sigmf_option)
        return "--sigmf";
    static char names[128][3];
    const auto letter = static_cast<unsigned char>(code) & 127u;
    names[letter][0] = '-';
    names[letter][1] = static_cast<char>(letter);
    return names[letter];
}

const char* prefix_complaint(si_prefixes prefixes)
{
    return prefixes == time_prefixes ? "not a decimal number with an optional m, u or n"
                                     : "not a decimal number with an optional k, M or G";
}

bool scan_parameter(const signal_option& parameter, const char* text, double* value,
                    usage_error* error)
{
    const char* name = option_name(parameter.letter);
    if (!scan_si_decimal(text, parameter.prefixes, value))
        return refuse(error, name, text, prefix_complaint(parameter.prefixes));
    // A nonzero text too small for binary64 is as far out as a huge one.
    if (!std::isfinite(*value) || (*value == 0.0 && !si_text_is_zero(text)))
        return refuse(error, name, text, "out of range");
    if (parameter.zero_complaint != nullptr && *value == 0.0)
        return refuse(error, name, text, parameter.zero_complaint);
    return true;
}

bool scan_rate(const char* text, double* value, usage_error* error)
{
    const signal_option rate = {'r',    "rate",         "RATE",
                                "",     count_prefixes, "the rate must not be zero",
                                nullptr};
    return scan_parameter(rate, text, value, error);
}

// Plain decimal digits: a thread count takes no prefix, sign or exponent.
bool scan_thread_count(const char* text, unsigned* threads)
{
    unsigned count = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        count = count * 10 + static_cast<unsigned>(*digit - '0');
        if (count > 1024)
            return false;
    }
    if (*text == '\0' || count == 0)
        return false;
    *threads = count;
    return true;
}

// The parameter of the request's signal that an option letter gives, or
// max_parameters for none.
std::size_t parameter_of(const signal_request& request, int code)
{
    if (request.signal == nullptr)
        return max_parameters;
    for (std::size_t i = 0; i < request.signal->option_count; ++i)
        if (request.signal->options[i].letter == code)
            return i;
    return max_parameters;
}

bool take_option(int code, const char* text, signal_request* request, usage_error* error)
{
    const std::size_t parameter = parameter_of(*request, code);
    if (parameter < max_parameters) {
        request->parameter_texts[parameter] = text;
        return scan_parameter(request->signal->options[parameter], text,
                              &request->parameters[parameter], error);
    }
    switch (code) {
    case 'n':
        request->samples_text = text;
        if (std::strcmp(text, "inf") == 0) {
            request->endless = true;
            return true;
        }
        if (!scan_si_count(text, &request->samples))
            return refuse(error, "-n", text, "not a whole number from 0 to 2147483647");
        return true;
    case 'r':
        request->rate_text = text;
        request->rate_given = true;
        return scan_rate(text, &request->rate, error);
    case 'F':
        request->format_text = text;
        if (!find_sample_format(text, &request->format))
            return refuse(error, "-F", text, "not a format: planar, cf64, cf32 or cs16");
        return true;
    case 'o':
        request->output = std::strcmp(text, "-") == 0 ? nullptr : text;
        return true;
    case 'j':
        if (!scan_thread_count(text, &request->threads))
            return refuse(error, "-j", text, "not a whole number from 1 to 1024");
        return true;
    case 'q':
        request->quiet = true;
        return true;
    default:
        request->sigmf = true;
        return true;
    }
}

// The first of the options a command needs that was not given, its
// parameters' defaults taken.
bool check_complete(signal_request* request, usage_error* error)
{
    if (request->command == command_convert)
        return request->input != nullptr
            || refuse(error, nullptr, nullptr, "convert needs an INPUT file");
    if (request->samples_text == nullptr)
        return refuse(error, nullptr, nullptr, "-n SAMPLES is missing");
    const signal_kind& signal = *request->signal;
    for (std::size_t i = 0; i < signal.option_count; ++i) {
        if (request->parameter_texts[i] != nullptr)
            continue;
        const signal_option& parameter = signal.options[i];
        if (parameter.default_text == nullptr) {
            static char missing[64];
            std::snprintf(missing, sizeof missing, "-%c %s is missing", parameter.letter,
                          parameter.value_name);
            return refuse(error, nullptr, nullptr, missing);
        }
        request->parameter_texts[i] = parameter.default_text;
        if (!scan_parameter(parameter, parameter.default_text, &request->parameters[i], error))
            return false;
    }
    return true;
}

// SigMF names a recording by its two files, holds interleaved samples only,
// and takes a rate from 1 to 1e12 samples a second.
bool check_sigmf(signal_request* request, usage_error* error)
{
    if (request->output == nullptr)
        return refuse(error, nullptr, nullptr, "--sigmf needs -o OUTPUT, the recording's name");
    // The two files are the name and an ending: a name of nothing but a
    // folder or an ending would make hidden files of the endings alone.
    const std::size_t name_length = recording_name_length(request->output);
    if (name_length == 0 || request->output[name_length - 1] == '/')
        return refuse(error, "-o", request->output, "the recording has no name");
    if (request->format_text == nullptr)
        request->format = format_cf64;
    if (request->format == format_planar)
        return refuse(error, "-F", request->format_text,
                      "SigMF holds interleaved samples: cf64, cf32 or cs16");
    const signal_kind* signal = request->signal;
    if (signal != nullptr) {
        request->rate = signal->sample_rate(request->parameters);
        request->rate_text = request->parameter_texts[signal->rate_option];
        request->rate_given = true;
    }
    if (!request->rate_given || (request->rate >= 1.0 && request->rate <= 1e12))
        return true;
    static char complaint[96];
    std::snprintf(complaint, sizeof complaint, "SigMF needs %s from 1 to 1e12 samples a second",
                  signal != nullptr ? signal->rate_name : "a rate");
    return refuse(error,
                  signal != nullptr ? option_name(signal->options[signal->rate_option].letter)
                                    : "-r",
                  request->rate_text, complaint);
}

// "tone, pulse or convert".
const char* command_list()
{
    static char list[256];
    std::size_t at = 0;
    for (std::size_t i = 0; i < signal_count; ++i)
        at += static_cast<std::size_t>(
            std::snprintf(list + at, sizeof list - at, "%s, ", signal_table[i].name));
    std::snprintf(list + at - 2, sizeof list - at + 2, " or convert");
    return list;
}

} // namespace

bool parse_command_line(int argc, char** argv, signal_request* request, usage_error* error)
{
    *request = {};
    request->format = format_planar;
    if (argc < 2) {
        static char complaint[300];
        std::snprintf(complaint, sizeof complaint, "no command: %s (see --help)", command_list());
        return refuse(error, nullptr, nullptr, complaint);
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        request->command = command_help;
        return true;
    }
    if (std::strcmp(first, "--version") == 0) {
        request->command = command_version;
        return true;
    }
    command_options options;
    if (std::strcmp(first, "convert") == 0) {
        request->command = command_convert;
        std::memcpy(options.long_options, convert_options, sizeof convert_options);
        std::strcpy(options.short_options, ":r:F:o:j:qh");
    } else {
        request->command = command_signal;
        request->signal = find_signal(first);
        if (request->signal == nullptr) {
            static char complaint[300];
            std::snprintf(complaint, sizeof complaint, "not a command: %s", command_list());
            return refuse(error, nullptr, first, complaint);
        }
        signal_options(*request->signal, &options);
    }

    // getopt sees the command as the program's name and sorts the options
    // ahead of the input file.
    bool seen[sigmf_option + 1] = {};
    opterr = 0;
    optind = 0;
    int code;
    while ((code = getopt_long(argc - 1, argv + 1, options.short_options, options.long_options,
                               nullptr))
           != -1) {
        if (code == 'h') {
            request->command = command_help;
            return true;
        }
        if (code == '?')
            return refuse_unknown(argv[optind], optopt, options.long_options, error);
        if (code == ':')
            return refuse(error, nullptr, argv[optind], "needs a value");
        if (seen[code])
            return refuse(error, option_name(code), nullptr, "given twice");
        seen[code] = true;
        if (!take_option(code, optarg, request, error))
            return false;
    }

    const int operands = argc - 1 - optind;
    if (request->command == command_convert && operands >= 1)
        request->input = argv[1 + optind];
    const int operands_allowed = request->command == command_convert ? 1 : 0;
    if (operands > operands_allowed)
        return refuse(error, nullptr, argv[1 + optind + operands_allowed], "unexpected argument");
    if (!check_complete(request, error))
        return false;
    if (request->endless && request->format == format_planar)
        return refuse(error, "-n", request->samples_text,
                      "an endless signal is interleaved: give -F cf64, cf32 or cs16");
    if (request->endless && request->sigmf)
        return refuse(error, "-n", request->samples_text,
                      "a SigMF recording holds a count of samples");
    if (request->sigmf)
        return check_sigmf(request, error);
    // Only a recording's metadata holds a rate.
    if (request->command == command_convert && request->rate_given)
        return refuse(error, "-r", request->rate_text, "convert writes a rate only with --sigmf");
    return true;
}

namespace {

// One line of the option list: the option, its value's name, and its help
// in a column, a help with "\n" going on below in the same column.
void print_option(std::FILE* stream, char letter, const char* long_name, const char* value_name,
                  const char* help)
{
    char head[64];
    if (letter != '\0')
        std::snprintf(head, sizeof head, "  -%c, --%s %s", letter, long_name, value_name);
    else
        std::snprintf(head, sizeof head, "      --%s", long_name);
    std::fprintf(stream, "%-28s ", head);
    for (const char* character = help; *character != '\0'; ++character) {
        std::fputc(*character, stream);
        if (*character == '\n')
            std::fprintf(stream, "%29s", "");
    }
    std::fputc('\n', stream);
}

// Appends what fits of piece to the text in buffer (size bytes).
void append_text(char* buffer, std::size_t size, const char* piece)
{
    const std::size_t length = std::strlen(buffer);
    std::snprintf(buffer + length, size - length, "%s", piece);
}

} // namespace

void print_help(std::FILE* stream)
{
    int name_width = 0;
    for (std::size_t i = 0; i < signal_count; ++i)
        name_width = std::max(name_width, static_cast<int>(std::strlen(signal_table[i].name)));
    for (std::size_t i = 0; i < signal_count; ++i) {
        const signal_kind& signal = signal_table[i];
        std::fprintf(stream, "%s mksignal %-*s -n SAMPLES", i == 0 ? "Usage:" : "      ",
                     name_width, signal.name);
        for (std::size_t k = 0; k < signal.option_count; ++k) {
            const signal_option& parameter = signal.options[k];
            std::fprintf(stream, parameter.default_text == nullptr ? " -%c %s" : " [-%c %s]",
                         parameter.letter, parameter.value_name);
        }
        std::fputs(" [OPTION]...\n", stream);
    }
    std::fputs("       mksignal convert [-F FORMAT] [-r RATE] [--sigmf] [-j THREADS] [-q] INPUT\n"
               "                        [-o OUTPUT]\n"
               "       mksignal --help | --version\n"
               "\n"
               "Writes the samples of a signal, or converts an existing planar file:\n",
               stream);
    const int list_width = std::max(name_width, static_cast<int>(std::strlen("convert")));
    for (std::size_t i = 0; i < signal_count; ++i)
        std::fprintf(stream, "  %-*s  %s\n", list_width, signal_table[i].name,
                     signal_table[i].summary);
    std::fprintf(stream, "  %-*s  a planar complex sample file\n", list_width, "convert");
    for (std::size_t i = 0; i < signal_count; ++i) {
        const signal_kind& signal = signal_table[i];
        std::fprintf(stream, "\n%s:\n", signal.name);
        for (std::size_t k = 0; k < signal.option_count; ++k) {
            const signal_option& parameter = signal.options[k];
            char help[160];
            if (parameter.default_text == nullptr)
                std::snprintf(help, sizeof help, "%s", parameter.help);
            else
                std::snprintf(help, sizeof help, "%s (default %s)", parameter.help,
                              parameter.default_text);
            print_option(stream, parameter.letter, parameter.long_name, parameter.value_name, help);
        }
    }
    char threads_help[400] = "threads making samples, 1 to 1024; default:\nthe CPUs this "
                             "process may use for";
    for (const bool costly : {true, false}) {
        bool first = true;
        for (std::size_t i = 0; i < signal_count; ++i) {
            if (signal_table[i].fill_is_costly != costly)
                continue;
            if (first && !costly)
                append_text(threads_help, sizeof threads_help, ", 1 for");
            first = false;
            append_text(threads_help, sizeof threads_help, " ");
            append_text(threads_help, sizeof threads_help, signal_table[i].name);
        }
    }
    std::fputs("\nevery signal:\n", stream);
    print_option(stream, 'n', "samples", "SAMPLES",
                 "number of complex samples, 0 to 2147483647, or inf\n(interleaved, into a "
                 "pipe or device) until the reader stops");
    print_option(stream, 'F', "format", "FORMAT", "planar (default), cf64, cf32 or cs16");
    print_option(stream, '\0', "sigmf", "", "write OUTPUT.sigmf-data and OUTPUT.sigmf-meta");
    print_option(stream, 'j', "threads", "THREADS", threads_help);
    print_option(stream, 'q', "quiet", "", "no progress line on a terminal");
    print_option(stream, 'o', "output", "OUTPUT",
                 "the file to write; - or none for standard output");
    std::fputs("\nconvert:\n", stream);
    print_option(stream, 'F', "format", "FORMAT", "planar (default), cf64, cf32 or cs16");
    print_option(stream, 'r', "rate", "RATE", "sampling frequency in Hz, for --sigmf");
    print_option(stream, '\0', "sigmf", "", "write OUTPUT.sigmf-data and OUTPUT.sigmf-meta");
    print_option(stream, 'j', "threads", "THREADS",
                 "threads reading and converting, 1 to 1024; default:\nthe CPUs this "
                 "process may use, at most 3");
    print_option(stream, 'q', "quiet", "", "no progress line on a terminal");
    print_option(stream, 'o', "output", "OUTPUT",
                 "the file to write; - or none for standard output");
    std::fputs("\n"
               "Counts and frequencies take k, M or G (48k is 48000), times m, u or n\n"
               "(100n is 100e-9). planar is the file mkphasor and mkgate write: all real\n"
               "parts, then all imaginary parts, binary64. cf64, cf32 and cs16 interleave\n"
               "I and Q, little-endian; cs16 holds 32767 times each value, rounded to\n"
               "nearest and saturating. Usage errors end with status 2, failures with 1.\n"
               "See mksignal(1).\n",
               stream);
}
