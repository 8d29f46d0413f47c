// SPDX-License-Identifier: MIT
#include "mksignal/command_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <getopt.h>

#include "mksignal/prbs.hpp"
#include "mksignal/si_number.hpp"
#include "mksignal/sigmf_meta.hpp"
#include "mksignal/signal_table.hpp"

namespace {

// How an option's value is read.
enum value_kind {
    // Options of this kind get no_argument from getopt_tables, so their text is null, and all that
    // counts later is that they were seen.
    value_none,
    value_count,     // a whole number with k M G or Ki Mi Gi
    value_frequency, // a decimal with k M G
    value_time,      // a decimal with m u n
    value_number,    // a decimal with k M G
    value_pair,      // two such decimals, I,Q
    value_seed,      // a whole number from 0 to 2^64 - 1, plain digits
    value_format,
    value_threads,
    value_output,
};

struct option_row {
    // Used as a bit position in a signal's options and required masks, as the index into the
    // arrays of read_values, and as the distance from long_only_code in code_of.
    option_id id;
    value_kind kind;
    char short_name; // '\0' for a long option alone
    bool repeatable; // -f, -a and -p of a sum of tones
    const char* long_name;
    // nullptr for an option without a value. An option that a signal requires needs one, since
    // missing_text prints it with %s.
    const char* placeholder;
    // A newline starts a further line, which write_help indents to the help column.
    const char* help;
};

// In the order a canonical command line names them.
const option_row option_rows[] = {
    {option_samples, value_count, 'n', false, "samples", "SAMPLES",
     "number of complex samples, 0 to 2147483647, or inf\n"
     "(interleaved, into a pipe or device) until the reader stops"},
    {option_frequency, value_frequency, 'f', true, "frequency", "FREQUENCY",
     "frequency in Hz; a tone's -f may be given again for a sum"},
    {option_to, value_frequency, '\0', false, "to", "F1",
     "a chirp's frequency at the last sample, in Hz"},
    {option_rate, value_frequency, 'r', false, "rate", "RATE", "sampling frequency in Hz"},
    {option_width, value_time, 'w', false, "width", "WIDTH", "pulse width in seconds"},
    {option_interval, value_time, 't', false, "interval", "INTERVAL",
     "sampling interval in seconds"},
    {option_amplitude, value_number, 'a', true, "amplitude", "A",
     "amplitude (default 1); one for all tones or one per -f"},
    {option_phase, value_number, 'p', true, "phase", "P",
     "phase at time 0 in radians (default 0); one or one per -f"},
    {option_offset, value_pair, '\0', false, "offset", "I,Q",
     "a complex constant added to every sample, last"},
    {option_exp, value_none, '\0', false, "exp", nullptr, "cos + j sin instead of sin - j cos"},
    {option_duty, value_number, '\0', false, "duty", "D",
     "fraction of the period, above 0 and below 1 (default 0.5)"},
    {option_at, value_count, '\0', false, "at", "K", "the impulse's sample (default 0)"},
    {option_delay, value_time, '\0', false, "delay", "D",
     "time of the pulse's start in seconds (default 0)"},
    {option_period, value_time, '\0', false, "period", "P",
     "a pulse train's period in seconds (default: one pulse)"},
    {option_power, value_number, '\0', false, "power", "P",
     "the noise's power, the mean of |x|^2, 0 or above"},
    {option_order, value_count, '\0', false, "order", "N",
     "a PRBS's order: 7, 9, 11, 15, 20, 23 or 31"},
    {option_sps, value_count, '\0', false, "sps", "K", "samples a PRBS symbol (default 1)"},
    {option_seed, value_seed, '\0', false, "seed", "S",
     "the noise's seed, 0 to 2^64-1 (default 0); a PRBS's\n"
     "first register, not 0 (default all ones)"},
    {option_noise_power, value_number, '\0', false, "noise-power", "P",
     "add noise of power P to every sample, last"},
    {option_snr, value_number, '\0', false, "snr", "DB",
     "add noise DB decibels below the signal's stated power"},
    {option_noise_seed, value_seed, '\0', false, "noise-seed", "S",
     "the seed of the noise added to a PRBS (default 0)"},
    {option_ideal_time, value_none, '\0', false, "ideal-time", nullptr,
     "time of sample k is k / RATE (k * INTERVAL), not the\n"
     "accumulated sum of intervals"},
    {option_format, value_format, 'F', false, "format", "FORMAT",
     "planar (default), cf64, cf32 or cs16"},
    {option_sigmf, value_none, '\0', false, "sigmf", nullptr,
     "write OUTPUT.sigmf-data and OUTPUT.sigmf-meta"},
    {option_threads, value_threads, 'j', false, "threads", "THREADS",
     "threads making samples, 1 to 1024; default: for a tone,\n"
     "a chirp, noise or added noise the CPUs this process may\n"
     "use, for convert to cf64, cf32 or cs16 those but at most\n"
     "3, else 1"},
    {option_quiet, value_none, 'q', false, "quiet", nullptr, "no progress line on a terminal"},
    {option_output, value_output, 'o', false, "output", "OUTPUT",
     "the file to write; - or none for standard output"},
};

// Above the value of every character, so the code of a long-only option, 256 plus its id, cannot
// be mistaken for a short letter or for the '?' and ':' that getopt returns.
constexpr int long_only_code = 256;
// Help has no row in option_rows: getopt_tables adds it by hand for each command, and read_options
// catches this code before take_code looks for a row. No row may therefore use the letter h.
constexpr int help_code = 'h';

// Falls back on the first row for an id without one, so the reference is valid for any id.
const option_row& row_of(option_id id)
{
    const option_row* row = std::find_if(std::begin(option_rows), std::end(option_rows),
                                         [id](const option_row& each) { return each.id == id; });
    return row != std::end(option_rows) ? *row : option_rows[0];
}

// The one number that stands for a row in getopt's tables. The short and the long spelling of an
// option share it, so -n and --samples arrive as the same code.
int code_of(const option_row& row)
{
    return row.short_name != '\0' ? row.short_name : long_only_code + row.id;
}

// The inverse of code_of. Codes without a row, such as help_code or the 0 that optopt may hold,
// give nullptr.
const option_row* row_of_code(int code)
{
    const option_row* row =
        std::find_if(std::begin(option_rows), std::end(option_rows),
                     [code](const option_row& each) { return code_of(each) == code; });
    return row != std::end(option_rows) ? row : nullptr;
}

bool takes(const signal_kind& kind, option_id id)
{
    // The shift binds tighter than the &, so this tests bit id of the mask.
    return (kind.options >> id & 1) != 0;
}

// Its result is false in every case, so a check can fill in the error and fail in one return
// statement. Complaints put together at run time sit in static buffers, because they are read
// after the function that built them has returned.
bool refuse(usage_error* error, const char* option, const char* text, const char* complaint)
{
    *error = {option, text, complaint};
    return false;
}

// Plain decimal digits from 0 to 2^64 - 1.
bool scan_seed(const char* text, std::uint64_t* seed)
{
    std::uint64_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        // For a character below '0' this wraps to a huge number, which does no harm: the two digit
        // tests below come first and end the condition before d is used.
        const auto d = static_cast<std::uint64_t>(*digit - '0');
        // Tests for overflow before it can happen. With value 1844674407370955161 and d = 5 the
        // limit is 1844674407370955161 and the digit is taken, giving 2^64 - 1; with d = 6 the
        // limit drops to 1844674407370955160 and the text is refused.
        if (*digit < '0' || *digit > '9' || value > (UINT64_MAX - d) / 10)
            return false;
        value = value * 10 + d;
    }
    // An empty text runs through the loop untouched and would otherwise count as 0. The caller's
    // seed is written only once the whole text has passed.
    if (*text == '\0')
        return false;
    *seed = value;
    return true;
}

// Plain decimal digits: a thread count takes no prefix, sign or exponent.
bool scan_thread_count(const char* text, unsigned* threads)
{
    unsigned count = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        count = count * 10 + static_cast<unsigned>(*digit - '0');
        // Tested after every digit, so count is at most 1024 before the next multiplication and
        // cannot overflow, however long the text. Leading zeros are accepted: 0012 is 12.
        if (count > 1024)
            return false;
    }
    if (*text == '\0' || count == 0)
        return false;
    *threads = count;
    return true;
}

// Reads one decimal for the time, frequency and number kinds. Only a time takes the small
// prefixes, so the same letter can be right for --width and wrong for --rate. The range test comes
// after the syntax test, so a malformed text gets the complaint about its form.
bool scan_value(const option_row& row, const char* text, double* value, usage_error* error)
{
    const bool is_time = row.kind == value_time;
    if (!scan_si_decimal(text, is_time ? time_prefixes : count_prefixes, value))
        return refuse(error, option_text(row.id), text,
                      is_time ? "not a decimal number with an optional m, u or n"
                              : "not a decimal number with an optional k, M or G");
    // A nonzero text too small for binary64 is as far out as a huge one.
    if (!std::isfinite(*value) || (*value == 0.0 && !si_text_is_zero(text)))
        return refuse(error, option_text(row.id), text, "out of range");
    return true;
}

// I,Q: two decimals around one comma.
bool scan_pair(const option_row& row, const char* text, double* first, double* second,
               usage_error* error)
{
    // Splits at the first comma: "0.5,-0.25" gives length 3, part "0.5" and the rest "-0.25". A
    // second comma stays in the rest, for scan_si_decimal to judge.
    const char* comma = std::strchr(text, ',');
    char part[64];
    const std::size_t length = comma == nullptr ? 0 : static_cast<std::size_t>(comma - text);
    // The first number is copied because it needs its own terminator, so it may have at most 63
    // characters. The second one already ends where the text ends and is read in place.
    if (comma == nullptr || length >= sizeof part)
        return refuse(error, option_text(row.id), text, "not two decimal numbers I,Q");
    std::memcpy(part, text, length);
    part[length] = '\0';
    if (!scan_si_decimal(part, count_prefixes, first)
        || !scan_si_decimal(comma + 1, count_prefixes, second))
        return refuse(error, option_text(row.id), text, "not two decimal numbers I,Q");
    // The same range rule as in scan_value, applied to each half with its own text.
    if (!std::isfinite(*first) || !std::isfinite(*second)
        || (*first == 0.0 && !si_text_is_zero(part))
        || (*second == 0.0 && !si_text_is_zero(comma + 1)))
        return refuse(error, option_text(row.id), text, "out of range");
    return true;
}

// The parameters as read, before the signal's rules join them.
struct read_values {
    // The three lists hold -f, -a and -p in the order typed. Their lengths differ until
    // spread_per_tone matches the amplitudes and phases to the tones.
    double frequency[max_tones];
    double amplitude[max_tones];
    double phase[max_tones];
    std::size_t frequencies;
    std::size_t amplitudes;
    std::size_t phases;
    // The text as typed, kept so that rules checked after all options are read can still quote it
    // in a complaint.
    const char* text[option_count];
    // 0 for an option that was not given, as parse_command_line clears the whole struct. Where 0
    // could also be typed, seen tells the two apart.
    double value[option_count];
    bool seen[option_count];
    // Kept as integers because a double holds whole numbers exactly only up to 2^53, and a seed
    // may be as large as 2^64 - 1.
    std::uint64_t whole[option_count]; // counts and seeds
};

// -n's count, or inf for an endless signal; --at's and the like.
bool take_count(option_id id, const char* text, signal_request* request, read_values* values,
                usage_error* error)
{
    if (id == option_samples) {
        request->samples_text = text;
        // Only -n knows this word; for --at, --order and --sps it goes on to scan_si_count. The
        // early return leaves the sample count at 0, so later rules have to look at endless before
        // they compare with samples.
        if (std::strcmp(text, "inf") == 0) {
            request->endless = true;
            return true;
        }
    }
    std::size_t count;
    if (!scan_si_count(text, &count))
        return refuse(error, option_text(id), text, "not a whole number from 0 to 2147483647");
    values->value[id] = static_cast<double>(count);
    values->whole[id] = count;
    if (id == option_samples)
        request->samples = count;
    return true;
}

// A -f, -a or -p joins its list, in the order given.
bool add_to_tone_list(option_id id, double value, const char* text, read_values* values,
                      usage_error* error)
{
    // Picks the counter, and below it the matching list, by id. Every id other than the frequency
    // and the amplitude lands in the phases, so callers pass only the three per-tone options.
    std::size_t* count = id == option_frequency ? &values->frequencies
        : id == option_amplitude                ? &values->amplitudes
                                                : &values->phases;
    double* list = id == option_frequency ? values->frequency
        : id == option_amplitude          ? values->amplitude
                                          : values->phase;
    // Tested before the store, which would otherwise run past the array. The 16 in the complaint
    // is written out and does not follow max_tones by itself.
    if (*count == max_tones)
        return refuse(error, option_text(id), text, "at most 16 tones");
    list[(*count)++] = value;
    return true;
}

// A decimal: a rate or interval of zero makes no time, and -f, -a and -p
// keep one for each tone.
bool take_decimal(const option_row& row, const char* text, read_values* values, usage_error* error)
{
    const option_id id = row.id;
    double value;
    if (!scan_value(row, text, &value, error))
        return false;
    // join_values divides 1 by the rate or the interval to get the other one, so a zero would turn
    // into an infinite interval or rate.
    if (id == option_rate && value == 0.0)
        return refuse(error, "-r", text, "the rate must not be zero");
    if (id == option_interval && value == 0.0)
        return refuse(error, "-t", text, "the interval must not be zero");
    const bool per_tone = id == option_frequency || id == option_amplitude || id == option_phase;
    if (per_tone && !add_to_tone_list(id, value, text, values, error))
        return false;
    // For a repeated -f, -a or -p this keeps the last value only; the tone's parameters are taken
    // from the lists.
    values->value[id] = value;
    return true;
}

// Stores one option's value by its kind: what needs no further rule goes straight into the
// request, the rest into values until join_values runs.
bool take_option(const option_row& row, const char* text, signal_request* request,
                 read_values* values, usage_error* error)
{
    const option_id id = row.id;
    // Set before the value is read, and for every kind, so that the text is there for whichever
    // rule needs it.
    values->text[id] = text;
    switch (row.kind) {
    case value_none:
        return true;
    case value_output:
        // A "-" becomes the same nullptr as no -o at all, so later code has one test for standard
        // output, and --sigmf refuses both alike.
        request->output = std::strcmp(text, "-") == 0 ? nullptr : text;
        return true;
    case value_threads:
        if (!scan_thread_count(text, &request->threads))
            return refuse(error, "-j", text, "not a whole number from 1 to 1024");
        return true;
    case value_format:
        request->format_text = text;
        if (!find_sample_format(text, &request->format))
            return refuse(error, "-F", text, "not a format: planar, cf64, cf32 or cs16");
        return true;
    case value_count:
        return take_count(id, text, request, values, error);
    case value_seed:
        if (!scan_seed(text, &values->whole[id]))
            return refuse(error, option_text(id), text,
                          "not a whole number from 0 to 18446744073709551615");
        return true;
    case value_pair:
        // The offset is the one decimal value that skips read_values; join_values only adds
        // whether it was given.
        return scan_pair(row, text, &request->wave.offset_real, &request->wave.offset_imag, error);
    default:
        // The frequency, time and number kinds, each a single decimal.
        return take_decimal(row, text, values, error);
    }
}

// One -a or -p for every tone, or one for each in the order of the -f.
bool spread_per_tone(option_id id, const double* list, std::size_t count, std::size_t tones,
                     double* values, bool* given, usage_error* error)
{
    // With none given, values and given stay as they are, so the waveform keeps its default and is
    // not marked as set by the user.
    if (count == 0)
        return true;
    // With three -f, one -a serves all three tones and three -a serve one each, while two are
    // refused. With a single tone only one is accepted.
    if (count != 1 && count != tones)
        return refuse(error, option_text(id), nullptr, "give one for all tones or one per -f");
    for (std::size_t i = 0; i < tones; ++i) {
        values[i] = list[count == 1 ? 0 : i];
        given[i] = true;
    }
    return true;
}

// A power given is a number 0 or above.
bool check_power(const read_values& values, option_id id, usage_error* error)
{
    // Written as a negated >= so that a NaN, for which every comparison is false, is refused as
    // well. An option that was not given passes.
    if (values.seen[id] && !(values.value[id] >= 0.0))
        return refuse(error, option_text(id), values.text[id], "the power must not be negative");
    return true;
}

// A PRBS's order, its first register (--seed, not 0) and its samples a
// symbol.
bool join_prbs(const read_values& values, waveform* wave, usage_error* error)
{
    const std::uint64_t order = values.whole[option_order];
    // The comparison with 31 is made on the 64-bit value, before the cast to unsigned could cut
    // off high bits.
    if (order > 31 || !prbs_order_known(static_cast<unsigned>(order)))
        return refuse(error, "--order", values.text[option_order],
                      "not an order: 7, 9, 11, 15, 20, 23 or 31");
    wave->prbs_order = static_cast<unsigned>(order);
    // 0 when --seed is absent. That 0 skips the check below and goes into the waveform as it is.
    const std::uint64_t state = values.whole[option_seed];
    if (values.seen[option_seed]
        && (state > UINT32_MAX
            || !prbs_state_valid(wave->prbs_order, static_cast<std::uint32_t>(state)))) {
        static char complaint[80];
        // The upper limit is the register with all its bits set: order 7 gives 2^7 - 1, so the
        // text reads "1 to 127".
        std::snprintf(complaint, sizeof complaint, "not a register of order %u: 1 to %llu",
                      wave->prbs_order, (1ull << wave->prbs_order) - 1);
        return refuse(error, "--seed", values.text[option_seed], complaint);
    }
    wave->prbs_state = static_cast<std::uint32_t>(state);
    wave->samples_per_symbol = 1;
    if (values.seen[option_sps]) {
        // Only a typed 0 is an error; without --sps the 1 set above stands.
        if (values.whole[option_sps] == 0)
            return refuse(error, "--sps", values.text[option_sps],
                          "a symbol needs a sample at least");
        wave->samples_per_symbol = static_cast<unsigned>(values.whole[option_sps]);
    }
    return true;
}

// The noise added to a signal other than noise: --noise-power, or the
// signal's stated power over 10^(DB / 10) for --snr; seed is the option
// that seeds it.
bool join_added_noise(const signal_kind& kind, const read_values& values, option_id seed,
                      signal_request* request, usage_error* error)
{
    waveform& wave = request->wave;
    if (values.seen[option_snr] && values.seen[option_noise_power])
        return refuse(error, "--snr", nullptr, "give --snr or --noise-power, not both");
    wave.noise_given = values.seen[option_snr] || values.seen[option_noise_power];
    // Without added noise the seed would change nothing, so giving it is refused instead of
    // silently ignored. For a PRBS this is --noise-seed, as its --seed sets the register.
    if (values.seen[seed] && !wave.noise_given)
        return refuse(error, option_text(seed), values.text[seed],
                      "seeds added noise: give --noise-power or --snr");
    if (values.seen[option_noise_power])
        wave.noise_power = values.value[option_noise_power];
    if (values.seen[option_snr] && kind.power != nullptr) {
        // A stated power of 0.5 with --snr 20 gives 0.5 / 10^2 = 0.005, and with --snr -10 it
        // gives 0.5 / 0.1 = 5. The power function reads the waveform, so the signal's own
        // parameters must be in it by now.
        wave.noise_power = kind.power(wave) / std::pow(10.0, values.value[option_snr] / 10.0);
        // A very negative DB makes 10^(DB / 10) underflow to 0, and the quotient is then infinite,
        // or NaN when the signal's power is 0 too.
        if (!std::isfinite(wave.noise_power))
            return refuse(error, "--snr", values.text[option_snr], "out of range");
    }
    // The description names the seed the noise was made from.
    if (wave.noise_given && !values.seen[seed])
        request->given[request->given_count++] = {seed, "0"};
    return true;
}

// The noise signal's power and seed, a PRBS's register, and the noise
// added to any other signal.
bool join_noise(const signal_kind& kind, const read_values& values, signal_request* request,
                usage_error* error)
{
    waveform& wave = request->wave;
    const bool prbs = kind.command == command_prbs;
    // A PRBS already uses --seed for its first register, so its added noise has an option of its
    // own. Every other signal seeds its noise with --seed.
    const option_id seed = prbs ? option_noise_seed : option_seed;
    // 0 when the option is absent, which matches the "0" put into the request's list of given
    // options.
    wave.noise_seed = values.whole[seed];
    if (!check_power(values, option_power, error)
        || !check_power(values, option_noise_power, error))
        return false;
    // Before join_added_noise, so that the waveform handed to the power function already has the
    // PRBS's fields.
    if (prbs && !join_prbs(values, &wave, error))
        return false;
    // The noise signal takes its power from --power and returns here, so the rules for added noise
    // do not apply to it.
    if (kind.command == command_noise) {
        wave.noise_power = values.value[option_power];
        if (!values.seen[option_seed])
            request->given[request->given_count++] = {option_seed, "0"};
        return true;
    }
    return join_added_noise(kind, values, seed, request, error);
}

// The signal's own rules, and the waveform its fill reads.
bool join_values(const signal_kind& kind, const read_values& values, signal_request* request,
                 usage_error* error)
{
    waveform& wave = request->wave;
    // At least 1, so that a signal without any -f still gets its one -a or -p from
    // spread_per_tone.
    wave.tones = values.frequencies == 0 ? 1 : values.frequencies;
    for (std::size_t i = 0; i < values.frequencies; ++i)
        wave.frequency[i] = values.frequency[i];
    if (!spread_per_tone(option_amplitude, values.amplitude, values.amplitudes, wave.tones,
                         wave.amplitude, wave.amplitude_given, error)
        || !spread_per_tone(option_phase, values.phase, values.phases, wave.tones, wave.phase,
                            wave.phase_given, error))
        return false;
    wave.exponential = values.seen[option_exp];
    wave.ideal_time = values.seen[option_ideal_time];
    wave.offset_given = values.seen[option_offset];
    request->to_frequency = values.value[option_to];

    wave.duty = 0.5;
    if (values.seen[option_duty]) {
        wave.duty = values.value[option_duty];
        // The negated form refuses NaN along with 0, 1 and everything outside them.
        if (!(wave.duty > 0.0 && wave.duty < 1.0))
            return refuse(error, "--duty", values.text[option_duty],
                          "not between 0 and 1, both excluded");
    }
    wave.width = values.value[option_width];
    wave.delay_given = values.seen[option_delay];
    wave.delay = values.value[option_delay];
    wave.period_given = values.seen[option_period];
    wave.period = values.value[option_period];
    // Tested only when given: without --period the value is 0, and period_given tells that it
    // means nothing.
    if (wave.period_given && !(wave.period > 0.0))
        return refuse(error, "--period", values.text[option_period], "the period must be above 0");
    wave.at = values.whole[option_at];
    // Samples count from 0, so with -n 10 the last place is --at 9 and 10 is refused. With -n 0
    // any --at is refused, while the default 0 passes because it was not typed. An endless signal
    // has no last sample to compare with.
    if (values.seen[option_at] && !request->endless && wave.at >= request->samples)
        return refuse(error, "--at", values.text[option_at], "beyond the last sample");
    if (kind.command == command_chirp && request->endless)
        return refuse(error, "-n", "inf", "a chirp ends at its last sample: give a count");

    // Comes after the amplitudes, the duty, the width and the period are in the waveform, since
    // --snr computes the signal's power from it.
    if (!join_noise(kind, values, request, error))
        return false;

    request->rate_given = values.seen[option_rate] || values.seen[option_interval];
    // The number the user typed is kept as it is and the other one is derived, so rounding falls
    // on the derived one only. With -t 100n the interval is 1e-7 and the rate about 1e7; with -r
    // 48k the rate is 48000 and the interval 1/48000.
    if (kind.rate == rate_from_interval) {
        wave.sample_interval = values.value[option_interval];
        wave.ideal_from_interval = true;
        request->rate = 1.0 / wave.sample_interval;
    } else if (values.seen[option_rate]) {
        wave.sample_rate = values.value[option_rate];
        wave.sample_interval = 1.0 / wave.sample_rate;
        request->rate = wave.sample_rate;
    }
    return true;
}

// SigMF names a recording by its two files, holds interleaved samples only,
// and takes a rate from 1 to 1e12 samples a second.
bool check_sigmf(signal_request* request, const read_values& values, usage_error* error)
{
    // Applies the recording's rules in an order that matters: the default format is settled before
    // planar is refused, and the rate is looked at last because it may be absent.
    if (request->output == nullptr)
        return refuse(error, nullptr, nullptr, "--sigmf needs -o OUTPUT, the recording's name");
    // The two files are the name and an ending: a name of nothing but a
    // folder or an ending would make hidden files of the endings alone.
    const std::size_t name_length = recording_name_length(request->output);
    // The test for 0 has to come first, as name_length - 1 would otherwise wrap around and index
    // far outside the name.
    if (name_length == 0 || request->output[name_length - 1] == '/')
        return refuse(error, "-o", request->output, "the recording has no name");
    // The format is planar both by default and when typed, and only format_text tells which. The
    // default gives way to cf64 here, so the refusal below meets only a planar that the user asked
    // for.
    if (request->format_text == nullptr)
        request->format = format_cf64;
    if (request->format == format_planar)
        return refuse(error, "-F", request->format_text,
                      "SigMF holds interleaved samples: cf64, cf32 or cs16");
    if (!request->rate_given)
        return true;
    // A pulse gets its rate from -t, the other signals from -r, so the complaint must name and
    // quote the option that was really typed.
    const bool pulse = request->command == command_pulse;
    // For a pulse this is 1 / INTERVAL: -t 2 gives 0.5 samples a second and is refused. A NaN
    // fails both comparisons and is refused too.
    if (!(request->rate >= 1.0 && request->rate <= 1e12))
        return refuse(error, pulse ? "-t" : "-r",
                      values.text[pulse ? option_interval : option_rate],
                      pulse ? "SigMF needs 1/INTERVAL from 1 to 1e12 samples a second"
                            : "SigMF needs a rate from 1 to 1e12 samples a second");
    return true;
}

// The option word as typed, without its "=VALUE".
const char* typed_name(const char* word)
{
    // Static because the pointer ends up in the error. A later call overwrites it, and words
    // longer than 39 characters are cut.
    static char name[40];
    const std::size_t length = std::strcspn(word, "=");
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length), word);
    return name;
}

// The long options the typed name abbreviates, as "--samples or --sigmf",
// when it abbreviates more than one; nullptr otherwise.
const char* ambiguous_candidates(const char* word, const option* longs)
{
    static char candidates[512];
    // Skips the leading "--", so it may be called only with a word that begins with them;
    // refuse_unknown checks this first.
    const char* name = typed_name(word) + 2;
    const std::size_t length = std::strlen(name);
    int matches = 0;
    std::size_t at = 0;
    for (const option* candidate = longs; candidate->name != nullptr; ++candidate) {
        // A candidate counts when the typed name is its beginning. snprintf reports the length it
        // wanted to write, not what fitted, so at may pass the end of the buffer; the second test
        // then stops further writes before the size left could wrap around.
        if (std::strncmp(candidate->name, name, length) != 0 || at >= sizeof candidates)
            continue;
        at += static_cast<std::size_t>(std::snprintf(candidates + at, sizeof candidates - at,
                                                     "%s--%s", matches > 0 ? " or " : "",
                                                     candidate->name));
        ++matches;
    }
    return matches > 1 ? candidates : nullptr;
}

// What getopt could not take. A long option's word is the last one it read
// (last_word), a short one is named by its letter, as it may stand in a
// cluster after others; optopt holds that letter, or the code of a long
// option given a value it does not take, or 0.
bool refuse_unknown(const char* last_word, int unknown, const option* longs, usage_error* error)
{
    const bool long_word = std::strncmp(last_word, "--", 2) == 0;
    const option_row* row = row_of_code(unknown);
    // Whether the code belongs to an option that takes no value. A long word with such a code in
    // optopt, like --quiet=1, can only have been refused for its value.
    const bool flag = unknown == help_code || (row != nullptr && row->kind == value_none);
    if (long_word && unknown != 0 && flag)
        return refuse(error, typed_name(last_word), nullptr, "takes no value");
    // A 0 in optopt means that getopt matched no single long option, either because several fit or
    // because none does.
    if (long_word && unknown == 0) {
        const char* candidates = ambiguous_candidates(last_word, longs);
        if (candidates != nullptr) {
            static char complaint[600];
            std::snprintf(complaint, sizeof complaint, "is ambiguous: %s", candidates);
            return refuse(error, typed_name(last_word), nullptr, complaint);
        }
        return refuse(error, nullptr, last_word, "not an option of this command");
    }
    static char short_option[] = "-?";
    // Replaces the question mark by the letter getopt refused, so -x is reported alone even when
    // it was typed inside a cluster such as -qx.
    short_option[1] = static_cast<char>(unknown);
    return refuse(error, nullptr, short_option, "not an option of this command");
}

// The command names, for the refusals: "tone, chirp, ... or convert".
const char* command_list()
{
    static char list[256];
    std::size_t at = 0;
    for (std::size_t i = 0; i < signal_kind_count; ++i) {
        // Nothing before the first name, " or " before the last and a comma before the others, as
        // in "a, b or c".
        const char* separator = i == 0 ? "" : i + 1 == signal_kind_count ? " or " : ", ";
        // The names and separators together have to fit in the 256 bytes, as at moves on by the
        // full length that snprintf reports.
        at += static_cast<std::size_t>(
            std::snprintf(list + at, sizeof list - at, "%s%s", separator, signal_kinds[i].name));
    }
    return list;
}

const char* missing_text(option_id id)
{
    static char text[64];
    std::snprintf(text, sizeof text, "%s %s is missing", option_text(id), row_of(id).placeholder);
    return text;
}

// getopt's short options for the command, after ":" for a missing value,
// and its long options: a word of another command's is no option of this
// one, not even as an abbreviation.
void getopt_tables(const signal_kind& kind, char* shorts, option* longs)
{
    std::size_t at = 0;
    // The leading colon makes getopt return ':' for a missing value instead of '?', which is how
    // take_code tells the two errors apart.
    shorts[at++] = ':';
    std::size_t count = 0;
    for (const option_row& row : option_rows) {
        if (!takes(kind, row.id))
            continue;
        if (row.short_name != '\0') {
            shorts[at++] = row.short_name;
            // A colon after the letter tells getopt that a value follows. A command taking only
            // -n, -f and -q would get ":n:f:qh".
            if (row.kind != value_none)
                shorts[at++] = ':';
        }
        // With a null flag pointer, getopt_long returns the last field, so the long spelling gives
        // the code that row_of_code looks up.
        longs[count++] = {row.long_name, row.kind == value_none ? no_argument : required_argument,
                          nullptr, code_of(row)};
    }
    shorts[at++] = 'h';
    shorts[at] = '\0';
    longs[count++] = {"help", no_argument, nullptr, help_code};
    // getopt_long and ambiguous_candidates both walk the table until they meet this null name.
    longs[count] = {nullptr, 0, nullptr, 0};
}

// Whether the SigMF description records the option: the signal's own
// options, not how or where it is written.
bool described(const option_row& row)
{
    return row.kind != value_format && row.kind != value_threads && row.kind != value_output
        && row.id != option_sigmf && row.id != option_quiet;
}

// The option getopt read as code, with its value in optarg; argv[optind]
// is the last word it read.
bool take_code(int code, const signal_kind& kind, char** argv, const option* longs,
               signal_request* request, read_values* values, usage_error* error)
{
    // getopt was given argv + 1, so its optind counts from the command word. The last word it read
    // is (argv + 1)[optind - 1], which is argv[optind]: for "mksignal tone -x" optind is 2 and
    // argv[2] is -x.
    if (code == '?')
        return refuse_unknown(argv[optind], optopt, longs, error);
    if (code == ':')
        return refuse(error, nullptr, argv[optind], "needs a value");
    const option_row* row = row_of_code(code);
    if (row == nullptr)
        return refuse(error, nullptr, argv[optind], "not an option of this command");
    // The row says that an option may repeat, but only a tone makes use of it: a second -f is an
    // error for every other signal.
    const bool repeats = row->repeatable && kind.command == command_tone;
    if (values->seen[row->id] && !repeats)
        return refuse(error, option_text(row->id), nullptr, "given twice");
    values->seen[row->id] = true;
    if (!take_option(*row, optarg, request, values, error))
        return false;
    // One entry for each time the option was typed, in that order, so the tones of a sum are all
    // recorded. The text is null for an option without a value.
    if (described(*row))
        request->given[request->given_count++] = {row->id, optarg};
    return true;
}

// The options after the command word. getopt sees the command as the
// program's name and sorts the options ahead of the input file; a -h or
// --help among them makes the request command_help.
bool read_options(const signal_kind& kind, int argc, char** argv, signal_request* request,
                  read_values* values, usage_error* error)
{
    // Room for two characters an option, plus the leading colon, the h and the terminator. The
    // long table below needs two more rows than there are options, for help and for the closing
    // null row.
    char shorts[2 * option_count + 3];
    option longs[option_count + 2];
    getopt_tables(kind, shorts, longs);
    // Keeps getopt from printing messages of its own, as every error is reported through
    // usage_error.
    opterr = 0;
    // In GNU getopt a 0 restarts the scan and resets its internal state, where a 1 would only move
    // the index.
    optind = 0;
    int code;
    while ((code = getopt_long(argc - 1, argv + 1, shorts, longs, nullptr)) != -1) {
        // Ends the scan at once, so nothing after -h is checked and no required option is missed.
        // An error in an option before it is still reported.
        if (code == help_code) {
            request->command = command_help;
            return true;
        }
        if (!take_code(code, kind, argv, longs, request, values, error))
            return false;
    }
    return true;
}

// The words after the options: convert's INPUT file, nothing else.
bool read_operands(const signal_kind& kind, int argc, char** argv, signal_request* request,
                   usage_error* error)
{
    // Counted in the array getopt saw, which has argc - 1 words. For "mksignal convert in.dat -n
    // 4" the options are moved to the front and optind ends at 3, which leaves 4 - 3 = 1 operand,
    // found at argv[1 + 3].
    const int operands = argc - 1 - optind;
    const bool convert = kind.command == command_convert;
    if (convert && operands >= 1)
        request->input = argv[1 + optind];
    const int operands_allowed = convert ? 1 : 0;
    // The word named is the first one too many: the first operand for a signal, the second for
    // convert.
    if (operands > operands_allowed)
        return refuse(error, nullptr, argv[1 + optind + operands_allowed], "unexpected argument");
    if (convert && request->input == nullptr)
        return refuse(error, nullptr, nullptr, "convert needs an INPUT file");
    return true;
}

// Every option the signal cannot do without was given.
bool check_required(const signal_kind& kind, const read_values& values, usage_error* error)
{
    // Finds the first missing option in the order of the table, so the user is told of one at a
    // time.
    const option_row* missing =
        std::find_if(std::begin(option_rows), std::end(option_rows), [&](const option_row& row) {
            return (kind.required >> row.id & 1) != 0 && !values.seen[row.id];
        });
    if (missing != std::end(option_rows))
        return refuse(error, nullptr, nullptr, missing_text(missing->id));
    return true;
}

// How the samples are written: an endless signal is interleaved and no
// recording; a recording's own rules; a rate only where it is used.
bool check_writing(const signal_kind& kind, const read_values& values, signal_request* request,
                   usage_error* error)
{
    // Runs before check_sigmf replaces the default format. So -n inf with --sigmf but without -F
    // gets this complaint, and the one about recordings appears only once an interleaved format is
    // given.
    if (request->endless && request->format == format_planar)
        return refuse(error, "-n", "inf",
                      "an endless signal is interleaved: give -F cf64, cf32 or cs16");
    request->sigmf = values.seen[option_sigmf];
    request->quiet = values.seen[option_quiet];
    if (request->endless && request->sigmf)
        return refuse(error, "-n", "inf", "a SigMF recording holds a count of samples");
    // Returns here, so the rule below about an unused rate holds only for output that is no
    // recording.
    if (request->sigmf)
        return check_sigmf(request, values, error);
    // Only a recording's metadata holds a rate where the signal has no use
    // for one.
    if (kind.rate == rate_optional && values.seen[option_rate]) {
        static char complaint[64];
        std::snprintf(complaint, sizeof complaint, "%s writes a rate only with --sigmf", kind.name);
        return refuse(error, "-r", values.text[option_rate], complaint);
    }
    return true;
}

} // namespace

const char* option_text(option_id id)
{
    // One buffer for each option, so the texts of two options can be in use at once and a pointer
    // stays good after the call. Asking again for the same option writes the same text.
    static char names[option_count][24];
    const option_row& row = row_of(id);
    if (row.short_name != '\0')
        std::snprintf(names[id], sizeof names[id], "-%c", row.short_name);
    else
        std::snprintf(names[id], sizeof names[id], "--%s", row.long_name);
    return names[id];
}

void write_help(std::FILE* stream)
{
    // The padding is as wide as "Usage:", so the command lines stand below each other.
    for (std::size_t i = 0; i < signal_kind_count; ++i)
        std::fprintf(stream, "%s mksignal %s %s\n", i == 0 ? "Usage:" : "      ",
                     signal_kinds[i].name, signal_kinds[i].usage);
    std::fputs("       mksignal --help | --version\n"
               "Every signal also takes [-F FORMAT] [--sigmf] [-j THREADS] [-q] [-o OUTPUT],\n"
               "every one with a time [--ideal-time], every one but noise and convert\n"
               "[--noise-power P | --snr DB] [--seed S] (a PRBS [--noise-seed S]).\n\n",
               stream);
    for (std::size_t i = 0; i < signal_kind_count; ++i)
        std::fprintf(stream, "  %-10s %s\n", signal_kinds[i].name, signal_kinds[i].summary);
    std::fputs("\n", stream);
    for (const option_row& row : option_rows) {
        // Long-only options get four spaces in place of "-x, ", which lines up all the long names.
        char name[40];
        if (row.short_name != '\0')
            std::snprintf(name, sizeof name, "-%c, --%s%s%s", row.short_name, row.long_name,
                          row.placeholder != nullptr ? " " : "",
                          row.placeholder != nullptr ? row.placeholder : "");
        else
            std::snprintf(name, sizeof name, "    --%s%s%s", row.long_name,
                          row.placeholder != nullptr ? " " : "",
                          row.placeholder != nullptr ? row.placeholder : "");
        // Two spaces, 26 columns for the name and one more space make 29, the indent given to
        // further help lines below. A change to one needs the same change to the other.
        std::fprintf(stream, "  %-26s ", name);
        for (const char* c = row.help; *c != '\0'; ++c) {
            std::fputc(*c, stream);
            if (*c == '\n')
                std::fprintf(stream, "%29s", "");
        }
        std::fputc('\n', stream);
    }
    std::fputs("\n"
               "Time is accumulated: sample k's time is the sum of k intervals, added one\n"
               "by one, so rounding carries from sample to sample as in mkphasor and\n"
               "mkgate; --ideal-time computes k / RATE (k * INTERVAL) afresh instead.\n"
               "Counts and frequencies take k, M or G (48k is 48000), times m, u or n\n"
               "(100n is 100e-9); counts also take Ki, Mi or Gi (64Ki is 65536, 64k is\n"
               "64000). planar is the file mkphasor and mkgate write: all real parts,\n"
               "then all imaginary parts, binary64. cf64, cf32 and cs16 interleave I and\n"
               "Q, little-endian; cs16 holds 32767 times each value, rounded to nearest\n"
               "and saturating. Usage errors end with status 2, failures with 1.\n"
               "See mksignal(1).\n",
               stream);
}

// Runs the steps in a fixed order: find the command, read all options, take the operands, check
// what is required, join the values, and last check how the samples are written. It stops at the
// first complaint, with the request filled only in part.
bool parse_command_line(int argc, char** argv, signal_request* request, usage_error* error)
{
    *request = {};
    // format_text stays null here, which is how check_sigmf knows that this planar is the default
    // and not a choice.
    request->format = format_planar;
    if (argc < 2) {
        // Has to hold the whole list from command_list, up to 255 characters, and the words around
        // it.
        static char complaint[320];
        std::snprintf(complaint, sizeof complaint, "no command: %s (see --help)", command_list());
        return refuse(error, nullptr, nullptr, complaint);
    }
    const char* command_word = argv[1];
    if (std::strcmp(command_word, "--help") == 0 || std::strcmp(command_word, "-h") == 0) {
        request->command = command_help;
        return true;
    }
    if (std::strcmp(command_word, "--version") == 0) {
        request->command = command_version;
        return true;
    }
    const signal_kind* kind = find_signal_named(command_word);
    if (kind == nullptr) {
        static char complaint[320];
        std::snprintf(complaint, sizeof complaint, "not a command: %s", command_list());
        return refuse(error, nullptr, command_word, complaint);
    }
    request->command = kind->command;

    // Cleared so that every option not given reads as unseen, with the value 0 and no text.
    read_values values = {};
    if (!read_options(*kind, argc, argv, request, &values, error))
        return false;
    // read_options has changed the command if it met -h. Going on would demand the options that a
    // request for help leaves out.
    if (request->command == command_help)
        return true;
    // The order matters: read_operands uses the optind that read_options left behind, and
    // join_values relies on the required options being there, for instance when it divides by a
    // pulse's interval.
    if (!read_operands(*kind, argc, argv, request, error) || !check_required(*kind, values, error)
        || !join_values(*kind, values, request, error))
        return false;
    // Last, because the SigMF rules need the rate that join_values worked out.
    return check_writing(*kind, values, request, error);
}
