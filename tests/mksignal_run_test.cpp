// SPDX-License-Identifier: MIT
// End-to-end runs of mksignal: planar output against the files the two
// programs write, interleaved formats against bytes derived here, every
// refusal, the failures the programs report, pipes and SigMF recordings.
// The tests stand under headings, in this order: the samples; the command
// line; failures reported; outputs never the input; standard output;
// SigMF recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "mount_namespace.hpp"
#include "programs.hpp"
#include "sample_bytes.hpp"
#include "scratch_directory.hpp"
#include "terminal_session.hpp"

namespace {

const std::string mksignal_path = program_path("mksignal", MKSIGNAL_PATH);

run_result run_mksignal(const std::vector<std::string>& arguments, run_options options = {})
{
    return run_program(mksignal_path, arguments, options);
}

class MksignalTest : public testing::Test {
protected:
    std::string path(const char* name) const { return scratch.path(name); }

    // The file a program writes for these answers.
    std::string program_file(const program_under_test& program, const std::string& samples,
                             const std::string& answers) const
    {
        const std::string output = path("program.dat");
        run_options options;
        options.input = answers;
        const run_result result = run_program(program.path, {samples, output}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        return read_file(output);
    }

    scratch_directory scratch;
};

// ---- The samples: planar, interleaved and converted ----

// The same parameters given to mksignal with units and to a program as its
// two answers.
struct planar_case {
    const program_under_test* program;
    std::vector<std::string> options;
    const char* samples;
    const char* answers;
};

const planar_case planar_cases[] = {
    {&mkphasor_program, {"tone", "-n", "1024", "-f", "50", "-r", "1k"}, "1024", "50\n1000\n"},
    {&mkphasor_program, {"tone", "-n", "4", "-f", "1", "-r", "4"}, "4", "1\n4\n"},
    {&mkphasor_program, {"tone", "--samples=0", "--frequency", "1", "--rate", "4"}, "0", "1\n4\n"},
    {&mkphasor_program, {"tone", "-n", "40k", "-f", "1.5k", "-r", "48k"}, "40000", "1500 48000"},
    {&mkphasor_program, {"tone", "-n", "3e3", "-f", "-7", "-r", "-0.3M"}, "3000", "-7 -300000"},
    {&mkphasor_program, {"tone", "-n1000", "-f0.1G", "-r2.4G"}, "1000", "1e8 2.4e9"},
    {&mkgate_program, {"pulse", "-n", "8", "-w", "500m", "-t", "125m"}, "8", "0.5 0.125"},
    {&mkgate_program, {"pulse", "-n", "1000", "-w", "1u", "-t", "100n"}, "1000", "1e-6 100e-9"},
    {&mkgate_program, {"pulse", "-n", "40000", "-w", "3m", "-t", "0.1u"}, "40000", "3e-3 1e-7"},
    {&mkgate_program, {"pulse", "-n", "16", "-w", "-1", "-t", "1"}, "16", "-1 1"},
    {&mkgate_program,
     {"pulse", "-t", "33n", "-w", "1.1u", "-n", "64", "-F", "planar"},
     "64",
     "1.1e-6 33e-9"},
};

TEST_F(MksignalTest, PlanarIsTheProgramsOwnFile)
{
    for (const planar_case& c : planar_cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const std::string expected = program_file(*c.program, c.samples, c.answers);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", path("signal.dat")});
        const run_result result = run_mksignal(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("signal.dat")), expected);

        // Standard output, a pipe here, carries the same bytes and nothing else.
        run_options piped;
        piped.piped_descriptor = 1;
        const run_result streamed = run_mksignal(c.options, piped);
        EXPECT_EQ(streamed.status, 0);
        EXPECT_EQ(streamed.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, streamed.pipe, expected);
    }
}

struct format_case {
    std::vector<std::string> options;
    reference_signal* reference;
    double first;
    double second;
    std::size_t samples;
};

// Counts on both sides of the 16384 samples that one piece holds.
const format_case format_cases[] = {
    {{"tone", "-n", "4", "-f", "1", "-r", "4"}, reference_phasor, 1, 4, 4},
    {{"tone", "-n", "40000", "-f", "1k", "-r", "48k"}, reference_phasor, 1000, 48000, 40000},
    {{"tone", "-n", "16384", "-f", "-3.3M", "-r", "10M"}, reference_phasor, -3.3e6, 1e7, 16384},
    {{"pulse", "-n", "20000", "-w", "1m", "-t", "100n"}, reference_gate, 1e-3, 100e-9, 20000},
    {{"pulse", "-n", "0", "-w", "1", "-t", "1"}, reference_gate, 1, 1, 0},
};

TEST_F(MksignalTest, InterleavedFormatsHoldTheReferenceSamples)
{
    for (const format_case& c : format_cases) {
        std::vector<double> real;
        std::vector<double> imag;
        c.reference(c.first, c.second, c.samples, &real, &imag);
        // The programs' file, converted, must give the same bytes too.
        write_file(path("planar.dat"), sample_file_bytes(real, imag));
        for (const char* format : {"cf64", "cf32", "cs16"}) {
            SCOPED_TRACE(testing::PrintToString(c.options) + " " + format);
            const std::string expected = interleaved_bytes(format, real, imag);
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"-F", format, "-o", path("signal")});
            const run_result made = run_mksignal(arguments);
            EXPECT_EQ(made.status, 0);
            EXPECT_EQ(made.err, "");
            EXPECT_PRED_FORMAT2(same_bytes, read_file(path("signal")), expected);

            run_options piped;
            piped.piped_descriptor = 1;
            const run_result converted =
                run_mksignal({"convert", "--format", format, path("planar.dat")}, piped);
            EXPECT_EQ(converted.status, 0);
            EXPECT_EQ(converted.err, "");
            EXPECT_PRED_FORMAT2(same_bytes, converted.pipe, expected);
        }
    }
}

TEST_F(MksignalTest, ConvertToPlanarCopiesAndReplacesTheOutput)
{
    std::vector<double> real;
    std::vector<double> imag;
    reference_phasor(50, 1000, 20000, &real, &imag);
    const std::string planar = sample_file_bytes(real, imag);
    write_file(path("planar.dat"), planar);
    write_file(path("copy.dat"), std::string(600000, 'x'));
    const run_result result = run_mksignal({"convert", path("planar.dat"), "-o", path("copy.dat")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("copy.dat")), planar);
}

// With the standard descriptors closed, the input cannot take their place:
// the converted file is exact all the same.
TEST_F(MksignalTest, ConvertsWithStandardDescriptorsClosed)
{
    std::vector<double> real;
    std::vector<double> imag;
    reference_phasor(3, 10, 100, &real, &imag);
    write_file(path("planar.dat"), sample_file_bytes(real, imag));
    run_options options;
    options.close_input = true;
    options.close_output = true;
    const run_result result =
        run_mksignal({"convert", "-F", "cs16", path("planar.dat"), "-o", path("out")}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out")), interleaved_bytes("cs16", real, imag));
}

// ---- The command line ----

// A refused command line: one line, status 2, nothing written anywhere.
struct refusal_case {
    std::vector<std::string> arguments;
    const char* message;
};

// A tone with 1 to 17 given to the option, one tone more than a sum takes.
std::vector<std::string> seventeen_values_of(const char* option)
{
    std::vector<std::string> arguments = {"tone", "-n", "8", "-r", "8"};
    if (std::string(option) != "-f")
        arguments.insert(arguments.end(), {"-f", "1"});
    for (int value = 1; value <= 17; ++value)
        arguments.insert(arguments.end(), {option, std::to_string(value)});
    return arguments;
}

const refusal_case refusal_cases[] = {
    {{},
     "no command: tone, chirp, square, triangle, sawtooth, impulse, pulse, noise, prbs or convert "
     "(see --help)"},
    {{"sine"},
     "'sine': not a command: tone, chirp, square, triangle, sawtooth, impulse, pulse, noise, prbs "
     "or convert"},
    {{"tone", "-n", "1.5", "-f", "1", "-r", "1"},
     "-n '1.5': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "-3", "-f", "1", "-r", "1"},
     "-n '-3': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "16abc", "-f", "1", "-r", "1"},
     "-n '16abc': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "2147483648", "-f", "1", "-r", "1"},
     "-n '2147483648': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "8", "-f", "48K", "-r", "1"},
     "-f '48K': not a decimal number with an optional k, M or G"},
    {{"tone", "-n", "8", "-f", "1", "-r", "48 k"},
     "-r '48 k': not a decimal number with an optional k, M or G"},
    {{"tone", "-n", "8", "-f", "inf", "-r", "1"},
     "-f 'inf': not a decimal number with an optional k, M or G"},
    {{"tone", "-n", "8", "-f", "1e309", "-r", "1"}, "-f '1e309': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "0"}, "-r '0': the rate must not be zero"},
    // Too small for binary64 is out of range as too large is; a text that
    // spells zero is zero.
    {{"tone", "-n", "8", "-f", "1", "-r", "1e-400k"}, "-r '1e-400k': out of range"},
    {{"tone", "-n", "8", "-f", "1e-999", "-r", "1"}, "-f '1e-999': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1e-999"}, "-r '1e-999': out of range"},
    {{"pulse", "-n", "8", "-w", "0.5e-999u", "-t", "1"}, "-w '0.5e-999u': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "0.000e-999"},
     "-r '0.000e-999': the rate must not be zero"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "0n"}, "-t '0n': the interval must not be zero"},
    {{"pulse", "-n", "8", "-w", "5k", "-t", "1"},
     "-w '5k': not a decimal number with an optional m, u or n"},
    {{"tone", "-n", "8", "-f", "1"}, "-r RATE is missing"},
    {{"tone", "-f", "1", "-r", "1"}, "-n SAMPLES is missing"},
    {{"tone", "-n", "8", "-r", "1"}, "-f FREQUENCY is missing"},
    {{"pulse", "-n", "8", "-t", "1"}, "-w WIDTH is missing"},
    {{"pulse", "-n", "8", "-w", "1"}, "-t INTERVAL is missing"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "-w", "1"}, "'-w': not an option of this command"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--widht=1"},
     "'--widht=1': not an option of this command"},
    // Each signal takes the long options of its own row only.
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--width=1"},
     "'--width=1': not an option of this command"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "--rate", "1"},
     "'--rate': not an option of this command"},
    {{"tone", "-n", "8", "-f", "1", "-r"}, "'-r': needs a value"},
    {{"tone", "-n", "8", "-f", "1", "--rate"}, "'--rate': needs a value"},
    // An option is named as it was typed, a short one in a cluster by its
    // own letter.
    {{"tone", "-n", "8", "-xf", "1", "-r", "1"}, "'-x': not an option of this command"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf=1"}, "--sigmf: takes no value"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sig="}, "--sig: takes no value"},
    {{"tone", "--help=1"}, "--help: takes no value"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "--quiet=yes"}, "--quiet: takes no value"},
    {{"convert", "--width", "1", "in.dat"}, "'--width': not an option of this command"},
    {{"tone", "--s=4", "-f", "1", "-r", "1"},
     "--s: is ambiguous: --samples or --seed or --snr or --sigmf"},
    {{"noise", "--power", "1", "--s", "3"}, "--s: is ambiguous: --samples or --seed or --sigmf"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "--frequency", "1"},
     "'--frequency': not an option of this command"},
    {{"convert", "--samples=8", "a.dat"}, "'--samples=8': not an option of this command"},
    {{"tone", "-n", "8", "-n", "8", "-f", "1", "-r", "1"}, "-n: given twice"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "extra"}, "'extra': unexpected argument"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "-F", "cf8"},
     "-F 'cf8': not a format: planar, cf64, cf32 or cs16"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "-o", "other"}, "-o: given twice"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "-F", "cf32", "-F", "cs16"}, "-F: given twice"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "--sigmf"}, "--sigmf: given twice"},
    {{"convert"}, "convert needs an INPUT file"},
    {{"convert", "a.dat", "b.dat"}, "'b.dat': unexpected argument"},
    {{"convert", "-n", "8", "a.dat"}, "'-n': not an option of this command"},
    {{"convert", "-r", "1k", "a.dat"}, "-r '1k': convert writes a rate only with --sigmf"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf"},
     "--sigmf needs -o OUTPUT, the recording's name"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-o", "-"},
     "--sigmf needs -o OUTPUT, the recording's name"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-o", ".sigmf-data"},
     "-o '.sigmf-data': the recording has no name"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-o", "folder/.sigmf-meta"},
     "-o 'folder/.sigmf-meta': the recording has no name"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-o", "folder/"},
     "-o 'folder/': the recording has no name"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-F", "planar"},
     "-F 'planar': SigMF holds interleaved samples: cf64, cf32 or cs16"},
    {{"tone", "-n", "8", "-f", "1", "-r", "-48k", "--sigmf"},
     "-r '-48k': SigMF needs a rate from 1 to 1e12 samples a second"},
    {{"tone", "-n", "8", "-f", "1", "-r", "0.3", "--sigmf"},
     "-r '0.3': SigMF needs a rate from 1 to 1e12 samples a second"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1.000001T", "--sigmf"},
     "-r '1.000001T': not a decimal number with an optional k, M or G"},
    {{"tone", "-n", "8", "-f", "1", "-r", "1000.001G", "--sigmf"},
     "-r '1000.001G': SigMF needs a rate from 1 to 1e12 samples a second"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "3", "--sigmf"},
     "-t '3': SigMF needs 1/INTERVAL from 1 to 1e12 samples a second"},
    {{"convert", "-r", "2e12", "--sigmf", "a.dat"},
     "-r '2e12': SigMF needs a rate from 1 to 1e12 samples a second"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1e-320", "--sigmf"},
     "-t '1e-320': SigMF needs 1/INTERVAL from 1 to 1e12 samples a second"},
    // The signals' own options and rules.
    {{"chirp", "-n", "8", "-f", "1", "-r", "8"}, "--to F1 is missing"},
    {{"square", "-n", "8", "-r", "8"}, "-f FREQUENCY is missing"},
    {{"impulse", "--at", "3"}, "-n SAMPLES is missing"},
    {{"sawtooth", "-n", "8", "-f", "1", "-r", "8", "--duty", "0.5"},
     "'--duty': not an option of this command"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "--exp"}, "'--exp': not an option of this command"},
    {{"impulse", "-n", "8", "-f", "1"}, "'-f': not an option of this command"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--to", "2"},
     "'--to': not an option of this command"},
    {{"chirp", "-n", "8", "-f", "1", "-f", "2", "--to", "3", "-r", "8"}, "-f: given twice"},
    {{"square", "-n", "8", "-f", "1", "-r", "8", "--duty", "0"},
     "--duty '0': not between 0 and 1, both excluded"},
    {{"triangle", "-n", "8", "-f", "1", "-r", "8", "--duty", "1"},
     "--duty '1': not between 0 and 1, both excluded"},
    {{"square", "-n", "8", "-f", "1", "-r", "8", "--duty", "-0.5"},
     "--duty '-0.5': not between 0 and 1, both excluded"},
    {{"tone", "-n", "8", "-f", "1", "-f", "2", "-f", "3", "-r", "8", "-a", "1", "-a", "2"},
     "-a: give one for all tones or one per -f"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "-p", "1", "-p", "2"},
     "-p: give one for all tones or one per -f"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "1"},
     "--offset '1': not two decimal numbers I,Q"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "1,x"},
     "--offset '1,x': not two decimal numbers I,Q"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "x,1"},
     "--offset 'x,1': not two decimal numbers I,Q"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", std::string(64, '1') + ",0"},
     "--offset '1111111111111111111111111111111111111111111111111111111111111111,0': not two "
     "decimal numbers I,Q"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "1e999,0"},
     "--offset '1e999,0': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "0,1e999"},
     "--offset '0,1e999': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "1e-999,0"},
     "--offset '1e-999,0': out of range"},
    {seventeen_values_of("-f"), "-f '17': at most 16 tones"},
    {seventeen_values_of("-a"), "-a '17': at most 16 tones"},
    {seventeen_values_of("-p"), "-p '17': at most 16 tones"},
    {{"impulse", "-n", "8", "--at", "8"}, "--at '8': beyond the last sample"},
    // An endless impulse has no last sample for --at to lie beyond.
    {{"impulse", "-n", "inf", "--at", "99", "-F", "cf32"},
     "-n 'inf': an endless signal goes to a pipe or a device, not a regular file"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "--period", "0"},
     "--period '0': the period must be above 0"},
    {{"chirp", "-n", "inf", "-f", "1", "--to", "2", "-r", "8", "-F", "cf32"},
     "-n 'inf': a chirp ends at its last sample: give a count"},
    // The rules of the whole command line hold for every signal's options.
    {{"chirp", "-n", "8", "-f", "1", "--t=2", "-r", "8"}, "--t: is ambiguous: --to or --threads"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--exp=1"}, "--exp: takes no value"},
    {{"square", "-n", "8", "-f", "1", "-r", "8", "--quiet=yes"}, "--quiet: takes no value"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--dut=0.5"},
     "'--dut=0.5': not an option of this command"},
    {{"pulse", "-n", "8", "-w", "1", "-t", "1", "-qx"}, "'-x': not an option of this command"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "-a", "1e-999"}, "-a '1e-999': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--offset", "0,1e-999"},
     "--offset '0,1e-999': out of range"},
    {{"impulse", "-n", "8", "-r", "1k"}, "-r '1k': impulse writes a rate only with --sigmf"},
    // Noise and PRBS, and the noise added to another signal.
    {{"noise", "-n", "8"}, "--power P is missing"},
    {{"noise", "-n", "8", "--power", "-1"}, "--power '-1': the power must not be negative"},
    {{"noise", "-n", "8", "--power", "1", "--snr", "3"}, "'--snr': not an option of this command"},
    {{"noise", "-n", "8", "--power", "1", "--seed", "-1"},
     "--seed '-1': not a whole number from 0 to 18446744073709551615"},
    {{"noise", "-n", "8", "--power", "1", "--seed", "12a"},
     "--seed '12a': not a whole number from 0 to 18446744073709551615"},
    {{"noise", "-n", "8", "--power", "1", "--seed="},
     "--seed '': not a whole number from 0 to 18446744073709551615"},
    {{"noise", "-n", "8", "--power", "1", "--seed", "18446744073709551616"},
     "--seed '18446744073709551616': not a whole number from 0 to 18446744073709551615"},
    {{"prbs", "-n", "8"}, "--order N is missing"},
    {{"prbs", "-n", "8", "--order", "8"}, "--order '8': not an order: 7, 9, 11, 15, 20, 23 or 31"},
    {{"prbs", "-n", "8", "--order", "4294967303"},
     "--order '4294967303': not a whole number from 0 to 2147483647"},
    {{"prbs", "-n", "8", "--order", "7", "--seed", "0"},
     "--seed '0': not a register of order 7: 1 to 127"},
    {{"prbs", "-n", "8", "--order", "7", "--seed", "128"},
     "--seed '128': not a register of order 7: 1 to 127"},
    {{"prbs", "-n", "8", "--order", "31", "--seed", "4294967297"},
     "--seed '4294967297': not a register of order 31: 1 to 2147483647"},
    {{"prbs", "-n", "8", "--order", "7", "--sps", "0"},
     "--sps '0': a symbol needs a sample at least"},
    {{"prbs", "-n", "8", "--order", "7", "--noise-seed", "3"},
     "--noise-seed '3': seeds added noise: give --noise-power or --snr"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--snr", "3", "--noise-power", "1"},
     "--snr: give --snr or --noise-power, not both"},
    {{"square", "-n", "8", "-f", "1", "-r", "8", "--noise-power", "-0.5"},
     "--noise-power '-0.5': the power must not be negative"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--seed", "3"},
     "--seed '3': seeds added noise: give --noise-power or --snr"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--snr", "-4000"}, "--snr '-4000': out of range"},
    {{"tone", "-n", "8", "-f", "1", "-r", "8", "--noise-seed", "3"},
     "'--noise-seed': not an option of this command"},
    {{"convert", "--noise-power", "1", "a.dat"}, "'--noise-power': not an option of this command"},
    {{"prbs", "-n", "8", "--order", "7", "--noise=1"},
     "--noise: is ambiguous: --noise-power or --noise-seed"},
    {{"tone", "-n", "1kKi", "-f", "1", "-r", "1"},
     "-n '1kKi': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "2Gi", "-f", "1", "-r", "1"},
     "-n '2Gi': not a whole number from 0 to 2147483647"},
    {{"tone", "-n", "0.3Ki", "-f", "1", "-r", "1"},
     "-n '0.3Ki': not a whole number from 0 to 2147483647"},
};

TEST_F(MksignalTest, RefusalsNameTheOptionAndTouchNothing)
{
    write_file(path("kept"), "keep me");
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // Every refused command names an existing file to write, but those
        // about the output itself.
        std::vector<std::string> arguments = c.arguments;
        if (!arguments.empty() && std::strncmp(c.message, "--sigmf needs -o", 16) != 0
            && std::strncmp(c.message, "-o '", 4) != 0)
            arguments.insert(arguments.begin() + 1, {"-o", path("kept")});
        const run_result result = run_mksignal(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("mksignal: ") + c.message + "\n");
        EXPECT_EQ(read_file(path("kept")), "keep me");
        EXPECT_FALSE(file_exists(path("kept.sigmf-data")));
        EXPECT_FALSE(file_exists(path("kept.sigmf-meta")));
    }
    EXPECT_FALSE(file_exists(".sigmf-data.sigmf-data"));
    EXPECT_FALSE(file_exists(".sigmf-data"));
}

TEST_F(MksignalTest, HelpAndVersionOnStandardOutput)
{
    for (const char* option : {"--help", "-h"}) {
        const run_result help = run_mksignal({option});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("Usage: mksignal tone -n SAMPLES -f FREQUENCY... -r RATE", 0), 0u);
        EXPECT_NE(help.out.find("--sigmf"), std::string::npos);
    }
    const run_result in_command = run_mksignal({"pulse", "-n", "8", "--help"});
    EXPECT_EQ(in_command.status, 0);
    EXPECT_EQ(in_command.out, run_mksignal({"--help"}).out);

    const run_result version = run_mksignal({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "mksignal " MKSIGNAL_VERSION "\n");
}

// ---- Failures reported ----

// The programs' own texts, under mksignal's name, with status 1.
TEST_F(MksignalTest, FailuresAreTheProgramsMessages)
{
    write_file(path("short.dat"), std::string(17, '\0'));
    write_file(path("half.dat"), std::string(24, '\0'));
    write_file(path("input.dat"), std::string(32, '\0'));
    write_file(path("empty.dat"), "");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const char* const no_room = "Unable to write file: No space left on device";
    const char* const no_folder = "Unable to create write file: No such file or directory";
    const char* const not_regular =
        "Input file is no regular file: the planar layout needs its size first";
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"tone", "-n", "8", "-f", "1", "-r", "1", "-o", path("missing/out")}, no_folder},
        {{"pulse", "-n", "8", "-w", "1", "-t", "1", "-F", "cs16", "-o", path("missing/out")},
         no_folder},
        {{"tone", "-n", "100000", "-f", "1", "-r", "1", "-o", "/dev/full"}, no_room},
        {{"tone", "-n", "8", "-f", "1", "-r", "1", "-F", "cf32", "-o", "/dev/full"}, no_room},
        {{"tone", "-n", "8", "-f", "1e300", "-r", "1e-300", "-o", path("out")},
         "Phase out of range"},
        {{"convert", path("input.dat"), "-o", "/dev/full"}, no_room},
        {{"convert", "-F", "cf32", path("input.dat"), "-o", "/dev/full"}, no_room},
        {{"convert", path("absent.dat"), "-o", path("out")}, "Unable to read input file"},
        {{"convert", scratch.directory, "-o", path("out")}, not_regular},
        {{"convert", "/dev/zero", "-o", path("out")}, not_regular},
        {{"convert", path("short.dat"), "-o", path("out")},
         "Input file is no complex sample file: its size is not a multiple of 16"},
        {{"convert", "-F", "cf32", path("half.dat"), "-o", path("out")},
         "Input file is no complex sample file: its size is not a multiple of 16"},
        {{"convert", "-F", "cf32", path("input.dat"), "-o", path("input.dat")},
         "Output file is the input file"},
        {{"tone", "-n", "8", "-f", "1", "-r", "1", "--sigmf", "-o", path("missing/rec")},
         no_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const run_result result = run_mksignal(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("mksignal: ") + c.message + "\n");
        EXPECT_FALSE(file_exists(path("out")));
    }
    EXPECT_EQ(read_file(path("input.dat")), std::string(32, '\0'));

    // A FIFO is refused at once, not waited on for a writer that never
    // comes: the run is ended if it still waits after ten seconds.
    started_program fifo =
        start_program(mksignal_path, {"convert", path("fifo"), "-o", path("out")}, {});
    bool ended = false;
    for (int wait = 0; wait < 10000 && !ended; ++wait) {
        const std::string state = read_file("/proc/" + std::to_string(fifo.pid) + "/stat");
        const std::size_t name_end = state.rfind(')');
        ended = name_end != std::string::npos && state.compare(name_end, 3, ") Z") == 0;
        if (!ended)
            usleep(1000);
    }
    EXPECT_TRUE(ended);
    if (!ended)
        kill(fifo.pid, SIGKILL);
    const run_result from_fifo = finish_program(&fifo);
    EXPECT_EQ(from_fifo.status, 1);
    EXPECT_EQ(from_fifo.err, std::string("mksignal: ") + not_regular + "\n");

    // Standard output that cannot take the samples or the help.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"tone", "-n", "8", "-f", "1", "-r", "1"},
          std::vector<std::string>{"tone", "-n", "0", "-f", "1", "-r", "1"},
          std::vector<std::string>{"tone", "-n", "0", "-f", "1", "-r", "1", "-F", "cf32"},
          std::vector<std::string>{"convert", path("empty.dat")},
          std::vector<std::string>{"convert", "-F", "cf32", path("empty.dat")},
          std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        run_options closed;
        closed.close_output = true;
        const run_result result = run_mksignal(arguments, closed);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Unable to write file: Bad file descriptor\n");
    }

    // The file standard output is on is refused as the programs refuse it.
    write_file(path("both"), "");
    run_options options;
    options.output_file = path("both");
    const run_result same =
        run_mksignal({"tone", "-n", "8", "-f", "1", "-r", "1", "-o", path("both")}, options);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "mksignal: Output file is standard output\n");
}

// A write beyond a file-size limit fails like any other, whichever way the
// samples go, instead of the run being killed by SIGXFSZ without a word.
TEST_F(MksignalTest, FileSizeLimitIsReportedNotFatal)
{
    write_file(path("input.dat"), std::string(16000, '\x11'));
    const std::vector<std::string> runs[] = {
        {"tone", "-n", "1000", "-f", "1", "-r", "8", "-o", path("out")},
        {"pulse", "-n", "1000", "-w", "1", "-t", "1", "-F", "cf32", "-o", path("out")},
        {"tone", "-n", "1000", "-f", "1", "-r", "8"},
        {"pulse", "-n", "1000", "-w", "1", "-t", "1", "-F", "cs16"},
        // The imaginary half of a pulse is left to the final size.
        {"pulse", "-n", "200", "-w", "1", "-t", "1", "-o", path("out")},
        {"convert", path("input.dat"), "-o", path("out")},
        {"convert", "-F", "cf32", path("input.dat")},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        run_options options;
        // Below every output (3200 bytes at the least), above the counts a
        // coverage build writes for each source file when the run ends.
        options.file_size_limit = 3072;
        if (arguments.back() != path("out"))
            options.output_file = path("stdout");
        write_file(path("stdout"), "");
        const run_result result = run_mksignal(arguments, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Unable to write file: File too large\n");
    }
}

// ---- What the outputs may be: never the input, nor each other ----

// The names in a folder, sorted, but . and ..
std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// An earlier recording named rec in folder, for a run to replace.
void put_old_recording(const std::string& folder)
{
    write_file(folder + "/rec.sigmf-data", "old data");
    write_file(folder + "/rec.sigmf-meta", "old meta");
}

// The earlier recording as it was, and nothing beside it.
void expect_old_recording(const std::string& folder)
{
    EXPECT_EQ(read_file(folder + "/rec.sigmf-data"), "old data");
    EXPECT_EQ(read_file(folder + "/rec.sigmf-meta"), "old meta");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"rec.sigmf-data", "rec.sigmf-meta"}));
}

// Waits up to ten seconds until folder holds count names.
bool folder_comes_to_hold(const std::string& folder, std::size_t count)
{
    for (int wait = 0; wait < 10000; ++wait) {
        if (folder_names(folder).size() == count)
            return true;
        usleep(1000);
    }
    return false;
}

// Whatever names the input or the other file of the recording, by name, hard
// link or symbolic link, named or as standard output, is refused before any
// output is created or emptied.
TEST_F(MksignalTest, OutputsOntoTheInputOrEachOtherAreRefused)
{
    const std::string input_bytes = sample_file_bytes({0.5, -1}, {0.25, 2});
    const std::string onto_input = "mksignal: Output file is the input file\n";
    const struct {
        const char* name;
        const char* data;  // how rec.sigmf-data comes to be: "", "input" or "meta"
        const char* meta;  // ... rec.sigmf-meta: "", "input", "link" or "symlink"
        const char* shell; // the redirection of standard output, or nullptr
        bool tone;
        std::string message;
    } cases[] = {
        {"meta named as the input", "", "input", nullptr, false, onto_input},
        {"meta a hard link", "", "link", nullptr, false, onto_input},
        {"meta a symbolic link", "", "symlink", nullptr, false, onto_input},
        {"data a hard link", "link", "", nullptr, false, onto_input},
        {"data and meta one file", "old", "data", nullptr, true,
         "mksignal: Recording's data and metadata are one file\n"},
        {"standard output read-write", "", "", "1<>", false, onto_input},
        {"standard output appending", "", "", "append", false, onto_input},
        {"standard output by a symbolic link", "", "", ">>symlink", false, onto_input},
    };
    const bool emulated = std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell would run the program without the emulator.
        const bool in_shell = c.shell != nullptr && std::strcmp(c.shell, "append") != 0;
        if (in_shell && emulated)
            continue;
        const std::string folder = path(c.name);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string data = folder + "/rec.sigmf-data";
        const std::string meta = folder + "/rec.sigmf-meta";
        std::string input = folder + "/in.dat";
        if (std::strcmp(c.meta, "input") == 0)
            input = meta;
        write_file(input, input_bytes);
        if (std::strcmp(c.data, "link") == 0) {
            ASSERT_EQ(link(input.c_str(), data.c_str()), 0);
        }
        if (std::strcmp(c.data, "old") == 0)
            write_file(data, "old data");
        if (std::strcmp(c.meta, "link") == 0) {
            ASSERT_EQ(link(input.c_str(), meta.c_str()), 0);
        }
        if (std::strcmp(c.meta, "symlink") == 0) {
            ASSERT_EQ(symlink(input.c_str(), meta.c_str()), 0);
        }
        if (std::strcmp(c.meta, "data") == 0) {
            ASSERT_EQ(link(data.c_str(), meta.c_str()), 0);
        }
        std::string target = input;
        if (c.shell != nullptr && std::strcmp(c.shell, ">>symlink") == 0) {
            target = folder + "/symlink";
            ASSERT_EQ(symlink(input.c_str(), target.c_str()), 0);
        }
        const std::vector<std::string> before = folder_names(folder);

        run_result result;
        if (in_shell) {
            const std::string redirection = std::strcmp(c.shell, "1<>") == 0 ? "1<>" : ">>";
            const std::string command = "exec '" + mksignal_path + "' convert -F cf64 '" + input
                + "' " + redirection + "'" + target + "'";
            result = run_program("/bin/bash", {"-c", command}, {});
        } else if (c.shell != nullptr) {
            run_options appended;
            appended.output_file = input;
            result = run_mksignal({"convert", "-F", "cf64", input}, appended);
        } else if (c.tone) {
            result = run_mksignal(
                {"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", folder + "/rec"});
        } else {
            result = run_mksignal({"convert", "--sigmf", input, "-o", folder + "/rec"});
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(read_file(input), input_bytes);
        if (std::strcmp(c.data, "old") == 0) {
            EXPECT_EQ(read_file(data), "old data");
        }
        EXPECT_EQ(folder_names(folder), before);
    }

    // Either file of a recording on standard output's file is refused, as
    // a named output is.
    for (const char* ending : {".sigmf-data", ".sigmf-meta"}) {
        SCOPED_TRACE(ending);
        write_file(path("shown") + ending, "shown");
        run_options options;
        options.output_file = path("shown") + ending;
        const run_result result =
            run_mksignal({"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", path("shown")},
                         options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Output file is standard output\n");
        EXPECT_EQ(read_file(path("shown") + ending), "shown");
        EXPECT_FALSE(file_exists(path(ending[7] == 'd' ? "shown.sigmf-meta" : "shown.sigmf-data")));
        unlink((path("shown") + ending).c_str());
    }
}

// Files are the same only on the same file system: one with the inode
// number of the input on another is written like any other.
TEST_F(MksignalTest, SameInodeNumberOnAnotherFileSystemIsAnotherFile)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string one = path("one");
    const std::string two = path("two");
    for (const std::string& folder : {one, two}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m"), 0);
    }
    const std::vector<double> real = {0.5, -1};
    const std::vector<double> imag = {0.25, 2};
    write_file(one + "/in.dat", sample_file_bytes(real, imag));
    write_file(two + "/out", "");
    struct stat input;
    struct stat output;
    ASSERT_EQ(stat((one + "/in.dat").c_str(), &input), 0);
    ASSERT_EQ(stat((two + "/out").c_str(), &output), 0);
    if (input.st_ino != output.st_ino) {
        umount(one.c_str());
        umount(two.c_str());
        GTEST_SKIP() << "tmpfs numbers its inodes across mounts here";
    }
    const std::string expected = interleaved_bytes("cf64", real, imag);

    const run_result named =
        run_mksignal({"convert", "-F", "cf64", one + "/in.dat", "-o", two + "/out"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(two + "/out"), expected);

    run_options appended;
    appended.output_file = two + "/out";
    const run_result streamed = run_mksignal({"convert", "-F", "cf64", one + "/in.dat"}, appended);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(streamed.err, "");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(two + "/out"), expected + expected);
    umount(one.c_str());
    umount(two.c_str());
}

// ---- Standard output ----

// Standard output on a regular file that already holds bytes, appended
// to or written after them, keeps them: the samples follow them in full,
// with no zeros left out as holes that would show the old bytes.
TEST_F(MksignalTest, StandardOutputAfterOtherBytesKeepsThem)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the shell runs the program without the emulator";
    const std::string expected = program_file(mkgate_program, "65536", "1 1\n");
    const std::string run = "'" + mksignal_path + "' pulse -n 65536 -w 1 -t 1";
    const std::string file = "'" + path("out") + "'";
    const std::string commands[] = {
        "printf before >" + file + "; " + run + " >>" + file,
        "{ printf before; " + run + "; } >" + file,
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const run_result result = run_program("/bin/bash", {"-c", command}, {});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out")), "before" + expected);
    }
}

// A reader that stops early ends the writer with SIGPIPE, as it ends the
// programs, and the part it read is the start of the signal.
TEST_F(MksignalTest, ReaderThatStopsEarlyEndsItWithSigpipe)
{
    const std::string command = "'" + mksignal_path
        + "' tone -n 4M -f 1k -r 48k -F cf32 | head -c 64 >'" + path("head") + "';"
        + " exit ${PIPESTATUS[0]}";
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the pipeline runs the program without the emulator";
    const run_result result = run_program("/bin/bash", {"-c", command}, {});
    EXPECT_EQ(result.status, 128 + 13);
    EXPECT_EQ(result.err, "");
    std::vector<double> real;
    std::vector<double> imag;
    reference_phasor(1000, 48000, 8, &real, &imag);
    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("head")), interleaved_bytes("cf32", real, imag));
}

// Samples on a terminal would be noise: a terminal as standard output is
// refused, while -o still writes the file.
TEST_F(MksignalTest, RefusesTerminalAsOutput)
{
    const char* const message = "mksignal: standard output is a terminal: give -o OUTPUT or a pipe";
    std::string screen;
    int status = 0;
    EXPECT_TRUE(answer_prompts_on_terminal(mksignal_path, {"tone", "-n", "8", "-f", "1", "-r", "4"},
                                           {message}, {""}, false, &screen, &status));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(screen, std::string(message) + "\r\n");

    screen.clear();
    EXPECT_TRUE(
        answer_prompts_on_terminal(mksignal_path,
                                   {"tone", "-n", "8", "-f", "1", "-r", "4", "-o", path("file")},
                                   {}, {}, false, &screen, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(screen, "");
    EXPECT_EQ(read_file(path("file")).size(), 128u);
}

// A shell redirection, a script's exec and a harness's file object share
// one offset with everything written after the run: each run's bytes
// follow the last ones, whole, whatever holes the file keeps. A file
// that is not empty, in append mode or written from past its start gets
// every byte where write() would put it.
TEST_F(MksignalTest, SharedStandardOutputHoldsEveryRunInOrder)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the shell runs the program without the emulator";
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no python3 for the harness row";
    // The pulses' imaginary blocks and the tail of the long one's real
    // block are whole pieces of zeros, left out as holes.
    const std::string pulse = expected_file(mkgate_program, 1.0, 0.5, 4);
    const std::string tone = expected_file(mkphasor_program, 1.0, 4.0, 2);
    const std::string long_pulse = expected_file(mkgate_program, 1.0, 1.0, 65536);
    const std::string run_pulse = "'" + mksignal_path + "' pulse -n 4 -w 1 -t 0.5";
    const std::string run_tone = "'" + mksignal_path + "' tone -n 2 -f 1 -r 4";
    const std::string run_long = "'" + mksignal_path + "' pulse -n 65536 -w 1 -t 1";
    // The phases underflow to 0 for the first half second: two pieces of
    // zeros, then samples after the hole.
    const std::string late_tone = expected_file(mkphasor_program, 5e-324, 131072.0, 98304);
    const std::string run_late = "'" + mksignal_path + "' tone -n 98304 -f 5e-324 -r 131072";
    const std::string file = "'" + path("out") + "'";
    const std::string old_bytes(long_pulse.size() + 100, '\xA5');
    const std::string python_runs =
        "python3 -c 'import subprocess, sys\n"
        "with open(sys.argv[1], \"wb\") as f:\n"
        "    f.seek(int(sys.argv[2]))\n"
        "    for run in sys.argv[3:]:\n"
        "        subprocess.run(run, shell=True, stdout=f, check=True)' "
        + file;
    const struct {
        const char* what;
        std::string command;
        std::string expected;
    } cases[] = {
        {"a command after the run", "{ " + run_pulse + "; echo trailer; } >" + file,
         pulse + "trailer\n"},
        {"two runs in one redirection", "{ " + run_pulse + "; " + run_tone + "; } >" + file,
         pulse + tone},
        {"exec in a script", "exec >" + file + "; " + run_pulse + "; " + run_long + "; " + run_tone,
         pulse + long_pulse + tone},
        {"one file object for several runs",
         python_runs + " 0 \"" + run_pulse + "\" \"" + run_long + "\" \"" + run_pulse + "\"",
         pulse + long_pulse + pulse},
        {"offset past the start of an empty file", python_runs + " 100 \"" + run_long + "\"",
         std::string(100, '\0') + long_pulse},
        {"opened for reading and writing over old bytes", run_long + " 1<>" + file,
         long_pulse + old_bytes.substr(long_pulse.size())},
        {"appended to an empty file", ": >" + file + "; " + run_late + " >>" + file, late_tone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("out"), old_bytes);
        const run_result result = run_program("/bin/bash", {"-c", c.command}, {});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out")), c.expected);
    }
}

// Samples are refused on any terminal, not only on standard output's own:
// the terminal shows the one message and no sample, and the status is 1.
// Standard error on a terminal is no reason to refuse, nor is a file on
// it a reason to write to a terminal.
TEST_F(MksignalTest, TerminalIsRefusedWhereverItIsTheOutput)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the shell runs the program without the emulator";
    const std::string run = "'" + mksignal_path + "' tone -n 8 -f 1 -r 4";
    const std::string log = "'" + path("log") + "'";
    const std::string terminal = "'" + controlling_terminal_name(scratch.directory) + "'";
    const struct {
        const char* what;
        std::string command;
        int status;
        std::string screen;
        std::string log;
    } cases[] = {
        {"standard output on a pipe", run + " | wc -c", 0, "128\r\n", ""},
        {"standard error into a file", run + " 2>" + log, 2, "",
         "mksignal: standard output is a terminal: give -o OUTPUT or a pipe\n"},
        {"-o the controlling terminal", run + " -o " + terminal, 1,
         "mksignal: Output file is a terminal\r\n", ""},
        {"-o the controlling terminal, standard output on a file",
         run + " -o " + terminal + " >" + log, 1, "mksignal: Output file is a terminal\r\n", ""},
        {"-o the controlling terminal, standard output closed", run + " -o " + terminal + " >&-", 1,
         "mksignal: Output file is a terminal\r\n", ""},
        {"-o the terminal standard output is on", run + " -o \"$(tty)\"", 1,
         "mksignal: Output file is standard output\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("log"), "");
        std::string screen;
        int status = 0;
        answer_prompts_on_terminal("/bin/bash", {"-c", c.command}, {}, {}, false, &screen, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(screen, c.screen);
        EXPECT_EQ(read_file(path("log")), c.log);
    }
}

// ---- SigMF recordings ----

TEST_F(MksignalTest, SigmfRecordingSaysItsRateAndParameters)
{
    const struct {
        std::vector<std::string> arguments;
        const char* datatype;
        std::string description;
        const char* rate; // nullptr when the recording has none
        std::size_t data_size;
    } cases[] = {
        {{"tone", "-n", "1k", "-f", "1k", "-r", "48k", "-F", "cf32"},
         "cf32_le",
         "mksignal tone -n 1k -f 1k -r 48k -F cf32",
         "48000",
         8000},
        {{"tone", "-n", "10", "-f", "1", "-r", "1.3"},
         "cf64_le",
         "mksignal tone -n 10 -f 1 -r 1.3 -F cf64",
         "1.3",
         160},
        {{"pulse", "-n", "8", "-w", "1u", "-t", "100n", "-F", "cs16"},
         "ci16_le",
         "mksignal pulse -n 8 -w 1u -t 100n -F cs16",
         "10000000",
         32},
        {{"pulse", "-n", "8", "-w", "1", "-t", "0.3", "-F", "cs16"},
         "ci16_le",
         "mksignal pulse -n 8 -w 1 -t 0.3 -F cs16",
         "3.3333333333333335",
         32},
        {{"convert", "-F", "cf32", "-r", "2M", "INPUT"},
         "cf32_le",
         "mksignal convert -r 2M -F cf32",
         "2000000",
         128},
        {{"convert", "INPUT"}, "cf64_le", "mksignal convert -F cf64", nullptr, 256},
        {{"tone", "-n", std::string(5000, '0') + "2", "-f", "1", "-r", "1"},
         "cf64_le",
         "mksignal tone -n " + std::string(5000, '0') + "2 -f 1 -r 1 -F cf64",
         "1",
         32},
    };
    write_file(path("input.dat"), std::string(256, '\0'));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments = c.arguments;
        if (arguments.back() == "INPUT")
            arguments.back() = path("input.dat");
        arguments.insert(arguments.end(), {"--sigmf", "-o", path("rec.sigmf-data")});
        const run_result result = run_mksignal(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(path("rec.sigmf-data")).size(), c.data_size);
        const std::string rate =
            c.rate == nullptr ? "" : std::string("        \"core:sample_rate\": ") + c.rate + ",\n";
        EXPECT_EQ(read_file(path("rec.sigmf-meta")),
                  std::string("{\n    \"global\": {\n        \"core:datatype\": \"") + c.datatype
                      + "\",\n        \"core:description\": \"" + c.description + "\",\n" + rate
                      + "        \"core:version\": \"1.2.6\"\n    },\n    \"captures\": [\n"
                      + "        {\n            \"core:sample_start\": 0\n        }\n    ],\n"
                      + "    \"annotations\": []\n}\n");
    }
    EXPECT_FALSE(file_exists(path("rec.sigmf-data.sigmf-data")));

    // A name given with the other ending names the same recording.
    const run_result meta_named = run_mksignal(
        {"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", path("second.sigmf-meta")});
    EXPECT_EQ(meta_named.status, 0);
    EXPECT_EQ(read_file(path("second.sigmf-data")).size(), 64u);
    EXPECT_TRUE(file_exists(path("second.sigmf-meta")));
    EXPECT_FALSE(file_exists(path("second.sigmf-meta.sigmf-data")));
}

// A recording's two files get the mode any new file gets, as the umask
// leaves it, though they are written under temporary names first.
TEST_F(MksignalTest, RecordingFilesFollowTheUmask)
{
    const mode_t modes[][2] = {{022, 0644}, {0, 0666}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mode[0]);
        const std::string name = path(("new" + std::to_string(mode[0])).c_str());
        const mode_t saved = umask(mode[0]);
        const run_result result =
            run_mksignal({"tone", "-n", "8", "-f", "1", "-r", "8", "--sigmf", "-o", name});
        umask(saved);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        for (const char* ending : {".sigmf-data", ".sigmf-meta"}) {
            struct stat status;
            ASSERT_EQ(stat((name + ending).c_str(), &status), 0) << ending;
            EXPECT_EQ(status.st_mode & 07777, mode[1])
                << ending << " " << std::oct << status.st_mode;
        }
    }
}

// Until both new files are complete, the old pair stays as it was and no
// temporary file is left beside it: not when the data finds no room, nor
// when the data fills the file system and the metadata finds none.
TEST_F(MksignalTest, RecordingWithoutRoomLeavesTheOldOne)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string small = path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0);
    put_old_recording(small);
    struct statvfs room;
    ASSERT_EQ(statvfs(small.c_str(), &room), 0);
    const unsigned long long free_bytes = room.f_bavail * room.f_bsize;
    // cf32 takes 8 bytes a sample.
    for (const unsigned long long samples : {free_bytes / 8 + 1, free_bytes / 8}) {
        SCOPED_TRACE(samples);
        const run_result result =
            run_mksignal({"tone", "-n", std::to_string(samples), "-f", "1", "-r", "8", "-F", "cf32",
                          "--sigmf", "-o", small + "/rec"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Unable to write file: No space left on device\n");
        expect_old_recording(small);
    }
    umount(small.c_str());
}

// A file system with room for one file more takes the samples' temporary
// file but not the metadata's: the old pair stays, and no temporary.
TEST_F(MksignalTest, RecordingWithoutAFileForItsMetadataLeavesTheOldOne)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string small = path("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    // The folder itself and the two old files are three.
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,nr_inodes=4"), 0);
    put_old_recording(small);
    const run_result result = run_mksignal(
        {"tone", "-n", "8", "-f", "1", "-r", "8", "-F", "cf32", "--sigmf", "-o", small + "/rec"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "mksignal: Unable to create write file: No space left on device\n");
    expect_old_recording(small);
    umount(small.c_str());
}

// A run told to stop while it makes a recording leaves the old pair as it
// was and removes its temporary files; the signal still ends it.
TEST_F(MksignalTest, RecordingStoppedBySignalLeavesTheOldOne)
{
    // A shell that starts the tests in the background ignores SIGINT in
    // them; the program keeps a signal ignored, so it must not start so.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    struct sigaction interrupt;
    sigaction(SIGINT, &default_action, &interrupt);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        const std::string folder = path(std::to_string(number).c_str());
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        put_old_recording(folder);
        started_program run = start_program(mksignal_path,
                                            {"tone", "-n", "8M", "-f", "1", "-r", "8", "--sigmf",
                                             "-o", folder + "/rec"},
                                            {});
        // The samples' temporary file is made before they are computed.
        EXPECT_TRUE(folder_comes_to_hold(folder, 3));
        kill(run.pid, number);
        const run_result result = finish_program(&run);
        EXPECT_EQ(result.status, 128 + number);
        EXPECT_EQ(result.err, "");
        expect_old_recording(folder);
    }
    sigaction(SIGINT, &interrupt, nullptr);
}

// A run started with a stopping signal ignored (nohup, a background job)
// keeps it ignored and completes the recording when the signal comes.
TEST_F(MksignalTest, RecordingKeepsASignalThatWasIgnored)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction hangup;
    sigaction(SIGHUP, &ignore, &hangup);
    started_program run =
        start_program(mksignal_path,
                      {"tone", "-n", "2M", "-f", "1", "-r", "8", "--sigmf", "-o", path("rec")}, {});
    EXPECT_TRUE(folder_comes_to_hold(scratch.path(""), 1));
    kill(run.pid, SIGHUP);
    const run_result result = finish_program(&run);
    sigaction(SIGHUP, &hangup, nullptr);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(path("rec.sigmf-data")).size(), 2000000u * 16);
    EXPECT_EQ(folder_names(scratch.path("")),
              (std::vector<std::string>{"rec.sigmf-data", "rec.sigmf-meta"}));
}

// A name without a folder puts the recording, and its temporary files,
// in the current directory.
TEST_F(MksignalTest, RecordingInTheCurrentDirectory)
{
    ASSERT_EQ(mkdir(path("here").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("there").c_str(), 0700), 0);
    ASSERT_EQ(run_mksignal(
                  {"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", path("there/rec")})
                  .status,
              0);
    char* before = getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(chdir(path("here").c_str()), 0);
    const run_result result =
        run_mksignal({"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", "rec"});
    EXPECT_EQ(chdir(before), 0);
    std::free(before);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder_names(path("here")),
              (std::vector<std::string>{"rec.sigmf-data", "rec.sigmf-meta"}));
    EXPECT_EQ(read_file(path("here/rec.sigmf-data")), read_file(path("there/rec.sigmf-data")));
    EXPECT_EQ(read_file(path("here/rec.sigmf-meta")), read_file(path("there/rec.sigmf-meta")));
}

// A folder in the place of one of the pair cannot be replaced: the run
// fails once the files are complete, the folder stays as it was, no
// temporary is left, and a data file renamed before stays in place.
TEST_F(MksignalTest, RecordingOntoAFolderFailsAtTheRename)
{
    ASSERT_EQ(run_mksignal(
                  {"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", path("reference")})
                  .status,
              0);
    const std::string reference_data = read_file(path("reference.sigmf-data"));
    for (const char* ending : {".sigmf-data", ".sigmf-meta"}) {
        SCOPED_TRACE(ending);
        const std::string folder = path(ending + 7);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/rec" + ending).c_str(), 0700), 0);
        ASSERT_TRUE(write_file(folder + "/rec" + ending + "/kept", "kept"));
        const run_result result = run_mksignal(
            {"tone", "-n", "4", "-f", "1", "-r", "4", "--sigmf", "-o", folder + "/rec"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Unable to write file: Is a directory\n");
        EXPECT_EQ(read_file(folder + "/rec" + ending + "/kept"), "kept");
        if (ending[7] == 'd') {
            EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"rec.sigmf-data"}));
        } else {
            EXPECT_EQ(folder_names(folder),
                      (std::vector<std::string>{"rec.sigmf-data", "rec.sigmf-meta"}));
            EXPECT_EQ(read_file(folder + "/rec.sigmf-data"), reference_data);
        }
    }
}

// A FAT file system through FUSE keeps no modes and refuses to set one:
// the recording is made there all the same, with the mode it gives.
TEST_F(MksignalTest, RecordingOnAFileSystemWithoutModes)
{
    const std::string point = path("fat");
    std::string reason;
    const fat_mount fat = mount_fat(path("fat.img"), point, &reason);
    if (fat == fat_unavailable)
        GTEST_SKIP() << reason;
    ASSERT_EQ(fat, fat_mounted);
    const std::vector<std::string> tone = {"tone", "-n", "4",       "-f", "1",
                                           "-r",   "4",  "--sigmf", "-o"};
    std::vector<std::string> here = tone;
    here.push_back(path("reference"));
    std::vector<std::string> on_fat = tone;
    on_fat.push_back(point + "/rec");
    ASSERT_EQ(run_mksignal(here).status, 0);
    const run_result result = run_mksignal(on_fat);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder_names(point), (std::vector<std::string>{"rec.sigmf-data", "rec.sigmf-meta"}));
    EXPECT_EQ(read_file(point + "/rec.sigmf-data"), read_file(path("reference.sigmf-data")));
    EXPECT_EQ(read_file(point + "/rec.sigmf-meta"), read_file(path("reference.sigmf-meta")));
    EXPECT_EQ(umount(point.c_str()), 0);
}

} // namespace
