// SPDX-License-Identifier: MIT
#include "mksignal/progress_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Nothing is drawn in a run's first second, so short runs leave no trace;
// then about four times a second, and not at all when the end is so near
// that the line would only flash.
constexpr double quiet_start = 1.0;
constexpr double redraw_interval = 0.25;
constexpr double too_near_the_end = 0.5;

// Room for the longest text: two counts, a rate and hours of time left.
constexpr std::size_t longest_line = 160;

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A count with three significant digits and an SI prefix ("999", "1.00k",
// "12.6M", "268M"), NUL-terminated in out; its length.
std::size_t si_text(char* out, std::size_t size, double value)
{
    static const char prefixes[] = "kMGTPE";
    if (value < 999.5)
        return static_cast<std::size_t>(std::snprintf(out, size, "%.0f", value));
    std::size_t prefix = 0;
    value /= 1000;
    while (value >= 999.5 && prefix + 1 < sizeof prefixes - 1) {
        value /= 1000;
        ++prefix;
    }
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    return static_cast<std::size_t>(
        std::snprintf(out, size, "%.*f%c", decimals, value, prefixes[prefix]));
}

// Appends to the text at out[*length] what format makes, as far as size
// allows.
void append(char* out, std::size_t size, std::size_t* length, const char* text)
{
    const int added = std::snprintf(out + *length, size - *length, "%s", text);
    *length += static_cast<std::size_t>(added);
    if (*length >= size)
        *length = size - 1;
}

void append_count(char* out, std::size_t size, std::size_t* length, double value)
{
    char count[32];
    si_text(count, sizeof count, value);
    append(out, size, length, count);
}

void append_time(char* out, std::size_t size, std::size_t* length, double seconds)
{
    // Beyond this the figure says nothing but "very long".
    const double longest = 1e9;
    const auto whole = static_cast<unsigned long long>(seconds < longest ? seconds + 0.5 : longest);
    char time[48];
    if (whole < 3600)
        std::snprintf(time, sizeof time, "%llu:%02llu", whole / 60, whole % 60);
    else
        std::snprintf(time, sizeof time, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    append(out, size, length, time);
}

} // namespace

std::size_t progress_text(char* out, std::size_t size, std::uint64_t written, std::uint64_t total,
                          double seconds)
{
    if (size == 0)
        return 0;
    out[0] = '\0';
    std::size_t length = 0;
    append_count(out, size, &length, static_cast<double>(written));
    if (total != 0) {
        append(out, size, &length, " of ");
        append_count(out, size, &length, static_cast<double>(total));
    }
    append(out, size, &length, " samples");
    if (written == 0 || !(seconds > 0))
        return length;
    const double rate = static_cast<double>(written) / seconds;
    append(out, size, &length, ", ");
    append_count(out, size, &length, rate);
    append(out, size, &length, " samples/s");
    if (total != 0) {
        const std::uint64_t left = written < total ? total - written : 0;
        append(out, size, &length, ", ");
        append_time(out, size, &length, static_cast<double>(left) / rate);
        append(out, size, &length, " left");
    }
    return length;
}

namespace {

// Writes all of the bytes; false when the descriptor takes them no more.
bool write_all(int descriptor, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t done = write(descriptor, bytes, length);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}

// A background job that wrote to the terminal would draw over what the
// foreground shows.
bool may_draw_on(int descriptor)
{
    return isatty(descriptor) == 0 || tcgetpgrp(descriptor) == getpgrp();
}

// The columns the line may take: one less than the terminal's, so that it
// never wraps onto a second line that a carriage return cannot reach.
std::size_t columns_of(int descriptor)
{
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return longest_line;
    return size.ws_col - 1u < longest_line ? size.ws_col - 1u : longest_line;
}

void draw(progress_line* line, std::uint64_t written, double now)
{
    char shown[1 + 2 * longest_line];
    shown[0] = '\r';
    const std::size_t columns = columns_of(line->descriptor);
    std::size_t width =
        progress_text(shown + 1, columns + 1, written, line->total, now - line->start);
    // Blanks over what a longer line before left.
    std::size_t length = 1 + width;
    for (; width < line->drawn_width; ++width)
        shown[length++] = ' ';
    if (!write_all(line->descriptor, shown, length)) {
        line->descriptor = -1;
        return;
    }
    line->drawn_width = width;
    line->drawn_at = now;
}

} // namespace

void progress_start_on(progress_line* line, int descriptor, std::uint64_t total, double now)
{
    line->descriptor = descriptor;
    line->total = total;
    line->start = now;
    line->drawn_at = now - 1;
    line->drawn_width = 0;
}

void progress_start(progress_line* line, std::uint64_t total, bool enabled)
{
    progress_start_on(line, enabled && isatty(2) == 1 ? 2 : -1, total, monotonic_seconds());
}

void progress_update_at(progress_line* line, std::uint64_t written, double now)
{
    if (line->descriptor < 0)
        return;
    const double seconds = now - line->start;
    const bool drawn = line->drawn_at >= line->start;
    if (seconds < quiet_start || (drawn && now - line->drawn_at < redraw_interval))
        return;
    if (!drawn && line->total != 0 && written != 0) {
        const std::uint64_t left = written < line->total ? line->total - written : 0;
        if (static_cast<double>(left) * seconds / static_cast<double>(written) < too_near_the_end)
            return;
    }
    if (may_draw_on(line->descriptor))
        draw(line, written, now);
}

void progress_update(progress_line* line, std::uint64_t written)
{
    if (line->descriptor >= 0)
        progress_update_at(line, written, monotonic_seconds());
}

void progress_end(progress_line* line)
{
    if (line->descriptor >= 0 && line->drawn_width > 0) {
        char blank[2 + longest_line];
        std::size_t length = 0;
        blank[length++] = '\r';
        for (std::size_t i = 0; i < line->drawn_width && i < longest_line; ++i)
            blank[length++] = ' ';
        blank[length++] = '\r';
        write_all(line->descriptor, blank, length);
    }
    line->descriptor = -1;
    line->drawn_width = 0;
}
