// SPDX-License-Identifier: MIT
#include "mksignal/progress_line.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "child_process.hpp"
#include "terminal_session.hpp"

namespace {

// ---- The text of the line ----

struct text_case {
    std::uint64_t written;
    std::uint64_t total;
    double seconds;
    const char* text;
};

const text_case text_cases[] = {
    {0, 0, 0, "0 samples"},
    {0, 1000, 1.5, "0 of 1.00k samples"},
    {999, 0, 1, "999 samples, 999 samples/s"},
    {1000, 0, 1, "1.00k samples, 1.00k samples/s"},
    {9994, 0, 2, "9.99k samples, 5.00k samples/s"},
    {9995, 0, 1, "10.0k samples, 10.0k samples/s"},
    {99950, 0, 1, "100k samples, 100k samples/s"},
    {999499, 0, 1, "999k samples, 999k samples/s"},
    {999500, 0, 1, "1.00M samples, 1.00M samples/s"},
    {12600000, 0, 0.5, "12.6M samples, 25.2M samples/s"},
    {~std::uint64_t{0}, 0, 1, "18.4E samples, 18.4E samples/s"},
    {1000, 1000, 0, "1.00k of 1.00k samples"},
    {134217728, 268435456, 2, "134M of 268M samples, 67.1M samples/s, 0:02 left"},
    {1000, 61000, 1, "1.00k of 61.0k samples, 1.00k samples/s, 1:00 left"},
    {1000, 3601000, 1, "1.00k of 3.60M samples, 1.00k samples/s, 1:00:00 left"},
    {1000, 1000000000000, 1, "1.00k of 1.00T samples, 1.00k samples/s, 277777:46:39 left"},
    {2, 1000000000000000000, 1, "2 of 1.00E samples, 2 samples/s, 277777:46:40 left"},
    {2000, 1000, 1, "2.00k of 1.00k samples, 2.00k samples/s, 0:00 left"},
    {1000, 2000, 0.4, "1.00k of 2.00k samples, 2.50k samples/s, 0:00 left"},
    {1000, 3000, 1.25, "1.00k of 3.00k samples, 800 samples/s, 0:03 left"},
};

TEST(ProgressLineTest, TextOfTheLine)
{
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(c.text);
        char out[200];
        const std::size_t length = progress_text(out, sizeof out, c.written, c.total, c.seconds);
        EXPECT_EQ(std::string(out), c.text);
        EXPECT_EQ(length, std::string(c.text).size());
    }
}

TEST(ProgressLineTest, TextIsCutToItsRoom)
{
    char out[11] = "xxxxxxxxxx";
    EXPECT_EQ(progress_text(out, sizeof out, 134217728, 268435456, 2), 10u);
    EXPECT_EQ(std::string(out), "134M of 26");
    EXPECT_EQ(progress_text(out, 1, 5, 0, 1), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(progress_text(nullptr, 0, 5, 0, 1), 0u);
}

// ---- When it is drawn: the line on a pipe, driven by a fake clock ----

struct update {
    double now;
    std::uint64_t written;
};

struct drawing_case {
    const char* what;
    std::uint64_t total;
    std::vector<update> updates;
    std::string shown; // "|" stands for the carriage return
};

const drawing_case drawing_cases[] = {
    {"nothing in the first second, then four times a second, cleared at the end",
     0,
     {{0.5, 500}, {0.99, 990}, {1.0, 1000}, {1.2, 1200}, {1.25, 1250}, {1.4, 1400}},
     "|1.00k samples, 1.00k samples/s|1.25k samples, 1.00k samples/s"
     "|                              |"},
    {"a run that ends within its first second leaves nothing", 0, {{0.9, 900}}, ""},
    {"blanks over a longer line before",
     0,
     {{1, 1500}, {2, 1600}},
     "|1.50k samples, 1.50k samples/s|1.60k samples, 800 samples/s  |                              "
     "|"},
    {"time left",
     4000,
     {{1, 1000}, {2, 2000}},
     "|1.00k of 4.00k samples, 1.00k samples/s, 0:03 left"
     "|2.00k of 4.00k samples, 1.00k samples/s, 0:02 left"
     "|                                                  |"},
    {"not first drawn when the end is too near", 1050, {{1, 1000}, {1.3, 1040}}, ""},
    {"not first drawn once every sample is written", 1000, {{1.5, 1000}}, ""},
    {"once drawn, drawn to the end",
     3000,
     {{1, 1000}, {2.95, 2950}},
     "|1.00k of 3.00k samples, 1.00k samples/s, 0:02 left"
     "|2.95k of 3.00k samples, 1.00k samples/s, 0:00 left"
     "|                                                  |"},
};

std::string with_bars(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = '|';
    return text;
}

TEST(ProgressLineTest, DrawnAfterASecondAFewTimesASecond)
{
    for (const drawing_case& c : drawing_cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        progress_line line{};
        progress_start_on(&line, ends[1], c.total, 100);
        for (const update& u : c.updates)
            progress_update_at(&line, u.written, 100 + u.now);
        progress_end(&line);
        close(ends[1]);
        std::string shown;
        char chunk[512];
        for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
            shown.append(chunk, static_cast<std::size_t>(got));
        close(ends[0]);
        EXPECT_EQ(with_bars(shown), c.shown);
    }
}

TEST(ProgressLineTest, ALineThatCannotBeWrittenStops)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    progress_line line{};
    progress_start_on(&line, ends[1], 0, 0);
    // A reader gone: EPIPE, as SIGPIPE is ignored by the test runner or not.
    const sighandler_t before = signal(SIGPIPE, SIG_IGN);
    progress_update_at(&line, 1000, 1);
    signal(SIGPIPE, before);
    EXPECT_EQ(line.descriptor, -1);
    progress_update_at(&line, 2000, 2);
    progress_end(&line);
    close(ends[1]);
}

// A terminal that is not the process's own, or whose foreground is another
// job, is someone else's screen.
TEST(ProgressLineTest, NotDrawnOnATerminalOutsideTheForeground)
{
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    progress_line line{};
    progress_start_on(&line, terminal, 0, 0);
    progress_update_at(&line, 1000, 1);
    progress_end(&line);
    const int flags = fcntl(controller, F_GETFL);
    ASSERT_EQ(fcntl(controller, F_SETFL, flags | O_NONBLOCK), 0);
    char chunk[64];
    EXPECT_EQ(read(controller, chunk, sizeof chunk), -1);
    EXPECT_EQ(errno, EAGAIN);
    close(terminal);
    close(controller);
}

// ---- From outside: a terminal, a pipe, a file, turned off ----

TEST(ProgressLineTest, ShownOnATerminalAndClearedAtTheEnd)
{
    std::string screen;
    int status = -1;
    answer_prompts_on_terminal(PROGRESS_PROBE_PATH, {"0", "1.6", "1"}, {}, {}, false, &screen,
                               &status);
    EXPECT_EQ(status, 0);
    // Lines each over the one before, from the line's start, then blanks
    // over the last and what follows at the line's start.
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t end = screen.find('\r', from);
        pieces.push_back(screen.substr(from, end - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    ASSERT_GE(pieces.size(), 5u) << with_bars(screen);
    EXPECT_EQ(pieces[0], "") << with_bars(screen);
    for (std::size_t i = 1; i + 3 < pieces.size(); ++i)
        EXPECT_NE(pieces[i].find(" samples, "), std::string::npos) << pieces[i];
    const std::string& last = pieces[pieces.size() - 4];
    EXPECT_NE(last.find("M samples/s"), std::string::npos) << with_bars(screen);
    EXPECT_EQ(pieces[pieces.size() - 3], std::string(last.size(), ' '));
    EXPECT_EQ(pieces[pieces.size() - 2], "done");
    EXPECT_EQ(pieces.back(), "\n");
}

// The line takes one column less than the terminal has, so that it never
// wraps: cut on a narrow one, whole on one that tells no useful width.
TEST(ProgressLineTest, CutToTheTerminalsWidth)
{
    const struct {
        const char* columns;
        std::size_t width; // of each line drawn and of the blanks over the last
    } cases[] = {{"20", 19}, {"1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        std::string screen;
        int status = -1;
        answer_prompts_on_terminal(PROGRESS_PROBE_PATH, {"0", "1.6", "1", c.columns}, {}, {}, false,
                                   &screen, &status);
        EXPECT_EQ(status, 0);
        std::vector<std::string> pieces;
        for (std::size_t from = 0;;) {
            const std::size_t end = screen.find('\r', from);
            pieces.push_back(screen.substr(from, end - from));
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
        ASSERT_GE(pieces.size(), 5u) << with_bars(screen);
        for (std::size_t i = 1; i + 2 < pieces.size(); ++i) {
            if (c.width != 0)
                EXPECT_EQ(pieces[i].size(), c.width) << pieces[i];
            else
                EXPECT_GE(pieces[i].size(), 30u) << pieces[i];
        }
        EXPECT_EQ(pieces[pieces.size() - 2], "done");
    }
}

TEST(ProgressLineTest, NotShownOnAPipeAFileOrWhenTurnedOff)
{
    std::string screen;
    int status = -1;
    answer_prompts_on_terminal(PROGRESS_PROBE_PATH, {"0", "1.3", "0"}, {}, {}, false, &screen,
                               &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(with_bars(screen), "done|\n");

    const run_result on_pipe = run_program(PROGRESS_PROBE_PATH, {"0", "1.3", "1"}, {});
    EXPECT_EQ(on_pipe.status, 0);
    EXPECT_EQ(on_pipe.err, "done\n");
}

} // namespace
