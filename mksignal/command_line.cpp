// SPDX-License-Identifier: MIT
#include "mksignal/command_line.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <getopt.h>

#include "mksignal/si_number.hpp"
#include "mksignal/sigmf_meta.hpp"

const char* const help_text =
    "Usage: mksignal tone  -n SAMPLES -f FREQUENCY -r RATE [-F FORMAT] [--sigmf] [-o OUTPUT]\n"
    "       mksignal pulse -n SAMPLES -w WIDTH -t INTERVAL [-F FORMAT] [--sigmf] [-o OUTPUT]\n"
    "       mksignal convert [-F FORMAT] [-r RATE] [--sigmf] INPUT [-o OUTPUT]\n"
    "       mksignal --help | --version\n"
    "\n"
    "Writes the samples of a complex sinusoid (tone), of a rectangular pulse\n"
    "starting at time 0 (pulse), or of an existing planar file (convert).\n"
    "\n"
    "  -n, --samples SAMPLES      number of complex samples, 0 to 2147483647\n"
    "  -f, --frequency FREQUENCY  test frequency in Hz\n"
    "  -r, --rate RATE            sampling frequency in Hz\n"
    "  -w, --width WIDTH          pulse width in seconds\n"
    "  -t, --interval INTERVAL    sampling interval in seconds\n"
    "  -F, --format FORMAT        planar (default), cf64, cf32 or cs16\n"
    "      --sigmf                write OUTPUT.sigmf-data and OUTPUT.sigmf-meta\n"
    "  -o, --output OUTPUT        the file to write; - or none for standard output\n"
    "\n"
    "Counts and frequencies take k, M or G (48k is 48000), times m, u or n\n"
    "(100n is 100e-9). planar is the file mkphasor and mkgate write: all real\n"
    "parts, then all imaginary parts, binary64. cf64, cf32 and cs16 interleave\n"
    "I and Q, little-endian; cs16 holds 32767 times each value, rounded to\n"
    "nearest and saturating. Usage errors end with status 2, failures with 1.\n"
    "See mksignal(1).\n";

namespace {

constexpr int sigmf_option = 256;

const option all_long_options[] = {
    {"samples", required_argument, nullptr, 'n'},  {"frequency", required_argument, nullptr, 'f'},
    {"rate", required_argument, nullptr, 'r'},     {"width", required_argument, nullptr, 'w'},
    {"interval", required_argument, nullptr, 't'}, {"format", required_argument, nullptr, 'F'},
    {"output", required_argument, nullptr, 'o'},   {"sigmf", no_argument, nullptr, sigmf_option},
    {"help", no_argument, nullptr, 'h'},
};
constexpr int long_option_count = sizeof all_long_options / sizeof all_long_options[0];

// The short options each command takes, after getopt's ":" for a missing
// value.
const char* command_options(signal_command command)
{
    switch (command) {
    case command_tone:
        return ":n:f:r:F:o:h";
    case command_pulse:
        return ":n:w:t:F:o:h";
    default:
        return ":r:F:o:h";
    }
}

// The long options of a command: those of its letters, and --sigmf; a
// word of another command's is no option of this one, not even as an
// abbreviation.
void command_long_options(signal_command command, option* options)
{
    const char* letters = command_options(command);
    int count = 0;
    for (const option& candidate : all_long_options)
        if (candidate.val == sigmf_option || std::strchr(letters + 1, candidate.val) != nullptr)
            options[count++] = candidate;
    options[count] = {nullptr, 0, nullptr, 0};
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
    static char candidates[128];
    const char* name = typed_name(word) + 2;
    const std::size_t length = std::strlen(name);
    int matches = 0;
    std::size_t at = 0;
    for (const option* candidate = options; candidate->name != nullptr; ++candidate)
        if (std::strncmp(candidate->name, name, length) == 0) {
            at += static_cast<std::size_t>(std::snprintf(candidates + at, sizeof candidates - at,
                                                         "%s--%s", matches > 0 ? " or " : "",
                                                         candidate->name));
            ++matches;
        }
    return matches > 1 ? candidates : nullptr;
}

bool refuse(usage_error* error, const char* option, const char* text, const char* complaint)
{
    *error = {option, text, complaint};
    return false;
}

const char* option_name(int code)
{
    switch (code) {
    case 'n':
        return "-n";
    case 'f':
        return "-f";
    case 'r':
        return "-r";
    case 'w':
        return "-w";
    case 't':
        return "-t";
    case 'F':
        return "-F";
    case 'o':
        return "-o";
    default:
        return "--sigmf";
    }
}

bool scan_parameter(int code, const char* text, double* value, usage_error* error)
{
    const bool is_time = code == 'w' || code == 't';
    if (!scan_si_decimal(text, is_time ? time_prefixes : count_prefixes, value))
        return refuse(error, option_name(code), text,
                      is_time ? "not a decimal number with an optional m, u or n"
                              : "not a decimal number with an optional k, M or G");
    // A nonzero text too small for binary64 is as far out as a huge one.
    if (!std::isfinite(*value) || (*value == 0.0 && !si_text_is_zero(text)))
        return refuse(error, option_name(code), text, "out of range");
    if ((code == 'r' || code == 't') && *value == 0.0)
        return refuse(error, option_name(code), text,
                      code == 'r' ? "the rate must not be zero" : "the interval must not be zero");
    return true;
}

bool take_option(int code, const char* text, signal_request* request, usage_error* error)
{
    switch (code) {
    case 'n':
        request->samples_text = text;
        if (!scan_si_count(text, &request->samples))
            return refuse(error, "-n", text, "not a whole number from 0 to 2147483647");
        return true;
    case 'f':
    case 'w':
        request->first_text = text;
        return scan_parameter(code, text, &request->first_parameter, error);
    case 'r':
    case 't':
        request->second_text = text;
        request->rate_given = true;
        return scan_parameter(code, text, &request->second_parameter, error);
    case 'F':
        request->format_text = text;
        if (!find_sample_format(text, &request->format))
            return refuse(error, "-F", text, "not a format: planar, cf64, cf32 or cs16");
        return true;
    case 'o':
        request->output = std::strcmp(text, "-") == 0 ? nullptr : text;
        return true;
    default:
        request->sigmf = true;
        return true;
    }
}

// Which of the options a command needs were not given.
const char* missing_option(const signal_request& request)
{
    if (request.command == command_convert)
        return request.input == nullptr ? "convert needs an INPUT file" : nullptr;
    if (request.samples_text == nullptr)
        return "-n SAMPLES is missing";
    const bool tone = request.command == command_tone;
    if (request.first_text == nullptr)
        return tone ? "-f FREQUENCY is missing" : "-w WIDTH is missing";
    if (request.second_text == nullptr)
        return tone ? "-r RATE is missing" : "-t INTERVAL is missing";
    return nullptr;
}

// What getopt could not take. A long option's word is the last one it read
// (last_word), a short one is named by its letter, as it may stand in a
// cluster after others; optopt holds that letter, or the code of a long
// option given a value it does not take, or 0.
bool refuse_unknown(const char* last_word, int unknown, const option* long_options,
                    usage_error* error)
{
    const bool long_word = std::strncmp(last_word, "--", 2) == 0;
    if (long_word && (unknown == sigmf_option || unknown == 'h'))
        return refuse(error, typed_name(last_word), nullptr, "takes no value");
    if (long_word && unknown == 0) {
        const char* candidates = ambiguous_candidates(last_word, long_options);
        if (candidates != nullptr) {
            static char complaint[160];
            std::snprintf(complaint, sizeof complaint, "is ambiguous: %s", candidates);
            return refuse(error, typed_name(last_word), nullptr, complaint);
        }
        return refuse(error, nullptr, last_word, "not an option of this command");
    }
    static char short_option[] = "-?";
    short_option[1] = static_cast<char>(unknown);
    return refuse(error, nullptr, short_option, "not an option of this command");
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
    if (!request->rate_given)
        return true;
    const bool pulse = request->command == command_pulse;
    const double rate = pulse ? 1.0 / request->second_parameter : request->second_parameter;
    if (!(rate >= 1.0 && rate <= 1e12))
        return refuse(error, pulse ? "-t" : "-r", request->second_text,
                      pulse ? "SigMF needs 1/INTERVAL from 1 to 1e12 samples a second"
                            : "SigMF needs a rate from 1 to 1e12 samples a second");
    return true;
}

bool find_command(const char* name, signal_command* command)
{
    const char* const names[] = {"tone", "pulse", "convert"};
    const signal_command commands[] = {command_tone, command_pulse, command_convert};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(name, names[i]) == 0) {
            *command = commands[i];
            return true;
        }
    return false;
}

} // namespace

bool parse_command_line(int argc, char** argv, signal_request* request, usage_error* error)
{
    *request = {};
    request->format = format_planar;
    if (argc < 2)
        return refuse(error, nullptr, nullptr, "no command: tone, pulse or convert (see --help)");
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        request->command = command_help;
        return true;
    }
    if (std::strcmp(first, "--version") == 0) {
        request->command = command_version;
        return true;
    }
    if (!find_command(first, &request->command))
        return refuse(error, nullptr, first, "not a command: tone, pulse or convert");

    // getopt sees the command as the program's name and sorts the options
    // ahead of the input file.
    bool seen[sigmf_option + 1] = {};
    const char* options = command_options(request->command);
    option long_options[long_option_count + 1];
    command_long_options(request->command, long_options);
    opterr = 0;
    optind = 0;
    int code;
    while ((code = getopt_long(argc - 1, argv + 1, options, long_options, nullptr)) != -1) {
        if (code == 'h') {
            request->command = command_help;
            return true;
        }
        if (code == '?')
            return refuse_unknown(argv[optind], optopt, long_options, error);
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
    const char* missing = missing_option(*request);
    if (missing != nullptr)
        return refuse(error, nullptr, nullptr, missing);
    if (request->sigmf)
        return check_sigmf(request, error);
    // Only a recording's metadata holds a rate.
    if (request->command == command_convert && request->rate_given)
        return refuse(error, "-r", request->second_text, "convert writes a rate only with --sigmf");
    return true;
}
