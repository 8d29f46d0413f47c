// SPDX-License-Identifier: MIT
// mksignal's block engine from outside: every count around a block, every
// format and thread count, into a file, a pipe and a recording, against
// the programs' own files; the refusal of a phase out of range before any
// byte; a failed write, a reader that leaves and SIGINT while threads work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
constexpr std::size_t block = 65536;

run_result run_mksignal(const std::vector<std::string>& arguments, run_options options = {})
{
    return run_program(mksignal_path, arguments, options);
}

std::string machine_threads()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return std::to_string(online < 1 ? 1 : online);
}

// The two halves of a planar file, as values.
void planar_values(const std::string& file, std::vector<double>* real, std::vector<double>* imag)
{
    const std::size_t samples = file.size() / 16;
    real->resize(samples);
    imag->resize(samples);
    for (std::size_t k = 0; k < 2 * samples; ++k) {
        std::uint64_t pattern = 0;
        for (int b = 7; b >= 0; --b)
            pattern = pattern << 8
                | static_cast<unsigned char>(file[8 * k + static_cast<std::size_t>(b)]);
        std::memcpy(k < samples ? &(*real)[k] : &(*imag)[k - samples], &pattern, 8);
    }
}

// Threads of a running process, as /proc shows them.
int thread_count(pid_t process)
{
    DIR* tasks = opendir(("/proc/" + std::to_string(process) + "/task").c_str());
    if (tasks == nullptr)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

class MksignalEngineTest : public testing::Test {
protected:
    std::string path(const char* name) const { return scratch.path(name); }
    scratch_directory scratch;
};

struct signal_case {
    const program_under_test* program;
    std::vector<std::string> options;
    const char* answers;
};

// A tone, and a pulse whose edge falls inside the second block and whose
// imaginary half is all +0.0, left as holes in a planar file.
const signal_case signal_cases[] = {
    {&mkphasor_program, {"tone", "-f", "1000.5", "-r", "48k"}, "1000.5 48000\n"},
    {&mkgate_program, {"pulse", "-w", "10m", "-t", "100n"}, "0.01 1e-7\n"},
};

TEST_F(MksignalEngineTest, EveryCountFormatAndThreadCountGivesTheProgramsSamples)
{
    const std::size_t counts[] = {0, 1, block - 1, block, block + 1, 3 * block + 4321};
    const char* const formats[] = {"planar", "cf64", "cf32", "cs16"};
    const std::string threads[] = {"1", "2", "3", machine_threads()};
    for (const signal_case& signal : signal_cases)
        for (const std::size_t samples : counts) {
            const std::string count = std::to_string(samples);
            run_options answered;
            answered.input = signal.answers;
            const run_result made =
                run_program(signal.program->path, {count, path("program.dat")}, answered);
            ASSERT_EQ(made.status, 0) << made.err;
            const std::string planar = read_file(path("program.dat"));
            std::vector<double> real;
            std::vector<double> imag;
            planar_values(planar, &real, &imag);
            for (const char* format : formats) {
                const std::string expected = std::string(format) == "planar"
                    ? planar
                    : interleaved_bytes(format, real, imag);
                for (const std::string& thread_count : threads) {
                    SCOPED_TRACE(signal.options[0] + " -n " + count + " -F " + format + " -j "
                                 + thread_count);
                    std::vector<std::string> arguments = signal.options;
                    arguments.insert(arguments.end(),
                                     {"-n", count, "-F", format, "-j", thread_count});

                    std::vector<std::string> to_file = arguments;
                    to_file.insert(to_file.end(), {"-o", path("out")});
                    const run_result filed = run_mksignal(to_file);
                    EXPECT_EQ(filed.status, 0);
                    EXPECT_EQ(filed.err, "");
                    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("out")), expected);

                    run_options piped;
                    piped.piped_descriptor = 1;
                    const run_result streamed = run_mksignal(arguments, piped);
                    EXPECT_EQ(streamed.status, 0);
                    EXPECT_EQ(streamed.err, "");
                    EXPECT_PRED_FORMAT2(same_bytes, streamed.pipe, expected);

                    // convert reads the program's file back through the
                    // same blocks and threads.
                    const std::vector<std::string> conversion = {"convert",    "-F",
                                                                 format,       "-j",
                                                                 thread_count, path("program.dat")};
                    std::vector<std::string> converted = conversion;
                    converted.insert(converted.end(), {"-o", path("converted")});
                    const run_result convert_run = run_mksignal(converted);
                    EXPECT_EQ(convert_run.status, 0);
                    EXPECT_EQ(convert_run.err, "");
                    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("converted")), expected);
                    const run_result convert_piped = run_mksignal(conversion, piped);
                    EXPECT_EQ(convert_piped.status, 0);
                    EXPECT_PRED_FORMAT2(same_bytes, convert_piped.pipe, expected);

                    if (std::string(format) == "planar")
                        continue;
                    std::vector<std::string> recorded = arguments;
                    recorded.insert(recorded.end(), {"--sigmf", "-o", path("rec")});
                    const run_result recording = run_mksignal(recorded);
                    EXPECT_EQ(recording.status, 0);
                    EXPECT_EQ(recording.err, "");
                    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("rec.sigmf-data")), expected);
                }
            }
        }
}

// The pulse's imaginary half takes no room in a planar file, on any
// number of threads.
TEST_F(MksignalEngineTest, PlanarPulseLeavesItsZerosAsHoles)
{
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        const run_result result = run_mksignal(
            {"pulse", "-n", "1M", "-w", "1m", "-t", "100n", "-j", threads, "-o", path("out")});
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat file;
        ASSERT_EQ(stat(path("out").c_str(), &file), 0);
        EXPECT_EQ(file.st_size, 16000000);
        EXPECT_LE(file.st_blocks * 512, 1 << 20);
    }
    // So do a square wave's; an offset of imaginary part +0.0 keeps them,
    // any other fills them.
    const struct {
        const char* offset;
        bool holes;
        double imag;
    } offsets[] = {{"0.25,0", true, 0.0}, {"0,0.25", false, 0.25}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.offset);
        const run_result result = run_mksignal(
            {"square", "-n", "1M", "-f", "1", "-r", "8", "--offset", c.offset, "-o", path("out")});
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat file;
        ASSERT_EQ(stat(path("out").c_str(), &file), 0);
        EXPECT_EQ(file.st_blocks * 512 <= 9 << 20, c.holes) << file.st_blocks;
        std::vector<double> real;
        std::vector<double> imag;
        planar_values(read_file(path("out")), &real, &imag);
        ASSERT_EQ(imag.size(), 1000000u);
        EXPECT_EQ(std::count(imag.begin(), imag.end(), c.imag), 1000000);
        EXPECT_FALSE(std::signbit(imag[0]));
    }
}

// The time of the last sample shows a phase out of range, so the run is
// refused before the output is touched, however late the first such sample.
TEST_F(MksignalEngineTest, PhaseOutOfRangeIsRefusedBeforeAnyByte)
{
    // With one sample a second, the phase overflows near sample 200000.
    const std::vector<std::string> tone = {"tone", "-f", "1.43e302", "-r", "1", "-F", "cf32"};
    std::vector<std::string> fits = tone;
    fits.insert(fits.end(), {"-n", "150000", "-o", path("out")});
    EXPECT_EQ(run_mksignal(fits).status, 0);

    write_file(path("kept"), "kept");
    for (const char* threads : {"1", "3"})
        for (const char* output : {"kept", "new", "-"}) {
            SCOPED_TRACE(std::string(threads) + " " + output);
            std::vector<std::string> arguments = tone;
            arguments.insert(arguments.end(),
                             {"-n", "250000", "-j", threads, "-o",
                              output[0] == '-' ? "-" : path(output)});
            run_options piped;
            piped.piped_descriptor = 1;
            const run_result result = run_mksignal(arguments, piped);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "mksignal: Phase out of range\n");
            EXPECT_EQ(result.pipe, "");
        }
    EXPECT_EQ(read_file(path("kept")), "kept");
    EXPECT_FALSE(file_exists(path("new")));
}

// A file system that fills up in the middle of the blocks.
TEST_F(MksignalEngineTest, FullDiskStopsEveryThread)
{
    if (!private_mount_namespace().made)
        GTEST_SKIP() << private_mount_namespace().reason;
    const std::string full = path("full");
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=3m"), 0);
    for (const char* format : {"planar", "cf64", "cs16"}) {
        SCOPED_TRACE(format);
        const run_result result = run_mksignal({"tone", "-n", "4M", "-f", "1", "-r", "8", "-F",
                                                format, "-j", "3", "-o", full + "/out"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Unable to write file: No space left on device\n");
    }
    umount(full.c_str());
}

// The writer blocked on a full pipe while the workers wait on the ring;
// then the reader leaves or the user interrupts. Every thread goes with the
// process, which ends as a single-threaded one would.
TEST_F(MksignalEngineTest, ReaderLeavingOrSigintEndsAllThreads)
{
    const struct {
        const char* name;
        int signal; // sent to the program, or 0 to close the pipe
        bool ignore_sigpipe;
        int status;
        const char* error;
    } cases[] = {
        {"reader leaves", 0, false, 128 + SIGPIPE, ""},
        {"reader leaves, SIGPIPE ignored", 0, true, 1,
         "mksignal: Unable to write file: Broken pipe\n"},
        {"SIGINT", SIGINT, false, 128 + SIGINT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_options options;
        options.piped_descriptor = 1;
        std::vector<std::string> arguments = {"tone", "-n", "64M",  "-f", "1k", "-r",
                                              "48k",  "-F", "cf32", "-j", "3"};
        std::string program = mksignal_path;
        if (c.ignore_sigpipe) {
            if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
                continue;
            arguments.insert(arguments.begin(),
                             {"-c", "trap '' PIPE; exec \"$0\" \"$@\"", program});
            program = "/bin/sh";
        }
        started_program started = start_program(program, arguments, options);
        ASSERT_TRUE(wait_until_sleeping_in(started.pid, "pipe_write"));
        EXPECT_EQ(thread_count(started.pid), 3);
        if (c.signal != 0) {
            kill(started.pid, c.signal);
        } else {
            close(started.pipe);
            started.pipe = -1;
        }
        const run_result result = finish_program(&started);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.error);
    }
}

// An endless signal runs until its reader stops; its first bytes are those
// of any count. A file, planar or a recording would never end and is refused.
TEST_F(MksignalEngineTest, EndlessRunsUntilTheReaderStops)
{
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the pipeline runs the program without the emulator";
    // A reader's leaving ends the run by SIGPIPE, or where that is ignored
    // as a failed write. A pulse train's time has no range to leave.
    const struct {
        const char* signal;
        const char* sigpipe;
        int status;
        const char* error;
    } readers[] = {
        {"tone -f 1k -r 48k", "", 128 + SIGPIPE, ""},
        {"tone -f 1k -r 48k", "trap '' PIPE; ", 1, "mksignal: Unable to write file: Broken pipe\n"},
        {"pulse -w 1m -t 100n --period 3m", "trap '' PIPE; ", 1,
         "mksignal: Unable to write file: Broken pipe\n"},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(std::string(reader.sigpipe) + reader.signal);
        const std::string run = "'" + mksignal_path + "' " + reader.signal + " -F cs16 -j 3 -n ";
        const std::string command = reader.sigpipe + run + "250000 >'" + path("expected") + "'; "
            + run + "inf | head -c 1000000 >'" + path("head") + "'; exit ${PIPESTATUS[0]}";
        const run_result result = run_program("/bin/bash", {"-c", command}, {});
        EXPECT_EQ(result.status, reader.status);
        EXPECT_EQ(result.err, reader.error);
        EXPECT_EQ(read_file(path("head")).size(), 1000000u);
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("head")), read_file(path("expected")));
    }

    write_file(path("kept"), "kept");
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } refusals[] = {
        {{"-F", "cf32", "-o", path("kept")},
         "-n 'inf': an endless signal goes to a pipe or a device, not a regular file"},
        {{"-F", "cf32", "-o", path("new")},
         "-n 'inf': an endless signal goes to a pipe or a device, not a regular file"},
        {{"-o", "/dev/null"},
         "-n 'inf': an endless signal is interleaved: give -F cf64, cf32 or cs16"},
        {{"-F", "cf32", "--sigmf", "-o", path("rec")},
         "-n 'inf': a SigMF recording holds a count of samples"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"tone", "-n", "inf", "-f", "1", "-r", "8"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const run_result refused = run_mksignal(arguments);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, std::string("mksignal: ") + c.message + "\n");
    }
    // Closed standard output is no file: the first write fails.
    run_options closed;
    closed.close_output = true;
    const run_result unwritten =
        run_mksignal({"tone", "-n", "inf", "-f", "1", "-r", "8", "-F", "cf32"}, closed);
    EXPECT_EQ(unwritten.status, 1);
    EXPECT_EQ(unwritten.err, "mksignal: Unable to write file: Bad file descriptor\n");

    // Standard output on a regular file is refused as -o naming it is.
    run_options onto_file;
    onto_file.output_file = path("kept");
    // A run that went ahead would stop at the limit rather than fill the disk.
    onto_file.file_size_limit = 1 << 20;
    const run_result refused =
        run_mksignal({"tone", "-n", "inf", "-f", "1", "-r", "8", "-F", "cf32"}, onto_file);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, std::string("mksignal: ") + refusals[0].message + "\n");
    EXPECT_PRED_FORMAT2(same_bytes, read_file(path("kept")), "kept");
    EXPECT_FALSE(file_exists(path("new")));
    EXPECT_FALSE(file_exists(path("rec.sigmf-data")));
}

// An endless tone whose phase leaves the range in its fourth block: the
// three before it come out whole, as a count of them gives them, then the
// run fails.
TEST_F(MksignalEngineTest, EndlessRunStopsWhereThePhaseLeavesTheRange)
{
    const std::vector<std::string> tone = {"tone", "-f", "1.43e302", "-r", "1", "-F", "cf32"};
    std::vector<std::string> counted = tone;
    counted.insert(counted.end(), {"-n", std::to_string(3 * block), "-o", path("expected")});
    ASSERT_EQ(run_mksignal(counted).status, 0);
    std::vector<std::string> one_more = tone;
    one_more.insert(one_more.end(), {"-n", std::to_string(4 * block), "-o", path("out")});
    ASSERT_EQ(run_mksignal(one_more).status, 1);
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr)
        GTEST_SKIP() << "the pipeline runs the program without the emulator";
    // A reader that takes a byte more than the three blocks ends a run that
    // would go on.
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        const std::string command = "'" + mksignal_path
            + "' tone -f 1.43e302 -r 1 -F cf32 -n inf -j " + threads + " | head -c "
            + std::to_string(3 * block * 8 + 1) + " >'" + path("head") + "'; exit ${PIPESTATUS[0]}";
        const run_result result = run_program("/bin/bash", {"-c", command}, {});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Phase out of range\n");
        EXPECT_PRED_FORMAT2(same_bytes, read_file(path("head")), read_file(path("expected")));
    }
}

// The input shrinks while the writer waits on a full pipe: the blocks read
// before go out whole, the first that cannot be read fails the run.
TEST_F(MksignalEngineTest, InputThatShrinksDuringConversionFailsTheRead)
{
    const std::string input = path("input.dat");
    const std::size_t samples = 16 * block;
    run_options answered;
    answered.input = "1000.5 48000\n";
    ASSERT_EQ(run_program(mkphasor_program.path, {std::to_string(samples), input}, answered).status,
              0);
    const std::string whole = read_file(input);
    // Cut to nothing, or to its real parts alone, whose imaginary parts
    // are then gone.
    const off_t cuts[] = {0, static_cast<off_t>(samples * 8)};
    for (const char* format : {"cf32", "planar"})
        for (const char* threads : {"1", "3"})
            for (const off_t cut : cuts) {
                SCOPED_TRACE(std::string(format) + " -j " + threads + ", cut to "
                             + std::to_string(cut));
                write_file(input, whole);
                ASSERT_EQ(run_mksignal({"convert", "-F", format, input, "-o", path("expected")})
                              .status,
                          0);
                run_options piped;
                piped.piped_descriptor = 1;
                started_program started =
                    start_program(mksignal_path, {"convert", "-F", format, "-j", threads, input},
                                  piped);
                ASSERT_TRUE(wait_until_sleeping_in(started.pid, "pipe_write"));
                ASSERT_EQ(truncate(input.c_str(), cut), 0);
                const run_result result = finish_program(&started);
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "mksignal: Unable to read input file\n");
                const std::string expected = read_file(path("expected"));
                EXPECT_LT(result.pipe.size(), expected.size());
                EXPECT_PRED_FORMAT2(same_bytes, result.pipe,
                                    expected.substr(0, result.pipe.size()));
            }
}

// Every thread's slots of the ring are taken before the output is touched:
// more threads than the address space has room for fail the run at once.
TEST_F(MksignalEngineTest, RingThatDoesNotFitIsReportedBeforeTheOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
    write_file(path("kept"), "kept");
    for (const char* output : {"kept", "new"}) {
        SCOPED_TRACE(output);
        run_options limited;
        limited.address_space_limit = 256ull << 20;
        const run_result result = run_mksignal({"tone", "-n", "40M", "-f", "1", "-r", "8", "-F",
                                                "cf32", "-j", "1024", "-o", path(output)},
                                               limited);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "mksignal: Out of memory getting real space\n");
    }
    EXPECT_EQ(read_file(path("kept")), "kept");
    EXPECT_FALSE(file_exists(path("new")));
}

} // namespace

namespace {

// A thread count is plain digits from 1 to 1024; the refusal touches no file.
TEST_F(MksignalEngineTest, ThreadCountsOutsideTheRangeAreRefused)
{
    for (const char* threads : {"0", "1025", "99999999999", "1k", "-1", "+2", "2.0", ""}) {
        SCOPED_TRACE(threads);
        const run_result result = run_mksignal(
            {"tone", "-n", "8", "-f", "1", "-r", "8", "-j", threads, "-o", path("out")});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  std::string("mksignal: -j '") + threads
                      + "': not a whole number from 1 to 1024\n");
        EXPECT_FALSE(file_exists(path("out")));
    }
    for (const char* threads : {"1", "1024", "007"}) {
        SCOPED_TRACE(threads);
        const run_result result = run_mksignal(
            {"tone", "-n", "8", "-f", "1", "-r", "8", "--threads", threads, "-o", path("out")});
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

} // namespace

namespace {

// A run of a few seconds (on one thread, so that it lasts on any machine)
// shows the progress line on a terminal's standard error and clears it at
// the end; -q shows nothing.
TEST_F(MksignalEngineTest, ProgressLineOnATerminalUnlessQuiet)
{
    const std::vector<std::string> run = {"tone", "-n",  "134217728", "-f",   "1k",
                                          "-r",   "48k", "-F",        "cf32", "-j",
                                          "1",    "-o",  "/dev/null"};
    std::string screen;
    int status = -1;
    answer_prompts_on_terminal(mksignal_path, run, {}, {}, false, &screen, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(screen.find(" of 134M samples, "), std::string::npos) << screen.substr(0, 200);
    const std::size_t last = screen.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(screen.find_first_not_of(' ', screen.rfind('\r', last - 1) + 1), last);

    std::vector<std::string> quiet = run;
    quiet.push_back("-q");
    std::string quiet_screen;
    // The session hangs up a terminal silent for five seconds, as this one
    // is: SIGHUP then ends the run, past the second the line would wait.
    answer_prompts_on_terminal(mksignal_path, quiet, {}, {}, false, &quiet_screen, &status);
    EXPECT_TRUE(status == 0 || status == 128 + SIGHUP) << status;
    EXPECT_EQ(quiet_screen, "");
}

} // namespace
