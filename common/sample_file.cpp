// SPDX-License-Identifier: MIT
#include "common/sample_file.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/sample_buffer.hpp"

static_assert(std::numeric_limits<double>::is_iec559, "samples are IEEE 754 binary64");
static_assert(sizeof(double) == sizeof(std::uint64_t), "a sample is eight bytes");

namespace {

constexpr bool host_is_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Pieces under the huge-page size get small page-cache pages, which stay
// cheap to obtain when the machine has been idle.
constexpr std::size_t write_piece_size = std::size_t{256} << 10;

bool write_bytes(int descriptor, const char* bytes, std::size_t length)
{
    while (length > 0) {
        // No signal is caught, so a write is never interrupted; it may
        // still write less than asked, up to a limit or a full disk.
        const ssize_t written = write(descriptor, bytes, length);
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A big-endian host turns each piece around in a buffer of its own, so
// that the file is little-endian everywhere and the samples stay as they
// are.
void little_endian_piece(const double* values, std::size_t count, std::uint64_t* piece)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t pattern;
        std::memcpy(&pattern, &values[i], sizeof pattern);
        piece[i] = __builtin_bswap64(pattern);
    }
}

bool write_block(int descriptor, double* block, std::size_t samples)
{
    constexpr std::size_t piece_samples = write_piece_size / sizeof(double);
    static std::uint64_t piece[host_is_little_endian ? 1 : piece_samples];
    for (std::size_t done = 0; done < samples; done += piece_samples) {
        const std::size_t count = samples - done < piece_samples ? samples - done : piece_samples;
        const char* bytes = reinterpret_cast<const char*>(block + done);
        if (!host_is_little_endian) {
            little_endian_piece(block + done, count, piece);
            bytes = reinterpret_cast<const char*>(piece);
        }
        if (!write_bytes(descriptor, bytes, count * sizeof(double)))
            return false;
        hand_back_pages(block, samples, done, done + count);
    }
    return true;
}

// A descriptor of 0, 1 or 2 means that standard descriptor was closed; the
// file moves above them, or stdio would read from it or flush prompts and
// messages into it.
int above_standard_descriptors(int file)
{
    if (file < 0 || file > STDERR_FILENO)
        return file;
    const int moved = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(file);
    return moved;
}

} // namespace

error_number create_sample_file(const char* path, int* descriptor)
{
    // What standard output is must be known before the file is opened: a
    // closed one would otherwise be the file itself.
    struct stat output;
    const bool output_open = fstat(STDOUT_FILENO, &output) == 0;
    // Opened without O_TRUNC, so that a refused file keeps its content.
    const int file = above_standard_descriptors(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    struct stat opened;
    if (file < 0 || fstat(file, &opened) != 0)
        return error_create_file;
    if (output_open && output.st_dev == opened.st_dev && output.st_ino == opened.st_ino)
        return error_output_is_stdout;
    // Pipes and devices have no length to empty. An empty file, as a new
    // one is, is left alone: ext4 takes emptying as the sign of a file
    // being replaced and starts writing it out at close.
    if (S_ISREG(opened.st_mode) && opened.st_size != 0 && ftruncate(file, 0) != 0)
        return error_create_file;
    *descriptor = file;
    return no_error;
}

bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples)
{
    const bool written =
        write_block(descriptor, real, samples) && write_block(descriptor, imag, samples);
    const bool closed = close(descriptor) == 0;
    return written && closed;
}
