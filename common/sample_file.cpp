// SPDX-License-Identifier: MIT
#include "common/sample_file.hpp"

#include <cerrno>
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

bool write_bytes(const sample_output& output, const char* bytes, std::size_t length)
{
    off_t offset = output.next_piece;
    while (length > 0) {
        // No signal is caught, so a write is never interrupted; it may
        // still write less than asked, up to a limit or a full disk.
        const ssize_t written = output.keeps_holes
            ? pwrite(output.descriptor, bytes, length, offset)
            : write(output.descriptor, bytes, length);
        if (written <= 0)
            return false;
        bytes += written;
        offset += written;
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

// Tested eight values at a time, a loop the compiler unrolls into a few
// vector operations, so that a tone stops at its first samples.
bool piece_is_zero(const double* values, std::size_t count)
{
    constexpr std::size_t group = 8;
    for (std::size_t start = 0; start < count; start += group) {
        const std::size_t end = count - start < group ? count : start + group;
        std::uint64_t any = 0;
        for (std::size_t i = start; i < end; ++i) {
            std::uint64_t pattern;
            std::memcpy(&pattern, &values[i], sizeof pattern);
            any |= pattern;
        }
        if (any != 0)
            return false;
    }
    return true;
}

bool write_block(sample_output* output, const double* block, std::size_t samples,
                 double* handed_back)
{
    constexpr std::size_t piece_samples = write_piece_size / sizeof(double);
    static std::uint64_t piece[host_is_little_endian ? 1 : piece_samples];
    for (std::size_t done = 0; done < samples; done += piece_samples) {
        const std::size_t count = samples - done < piece_samples ? samples - done : piece_samples;
        const auto length = static_cast<off_t>(count * sizeof(double));
        // Only the bit pattern of +0.0 is left out; a -0.0 is written. A
        // piece of zeros may never have been written in memory either, so
        // its pages are not handed back.
        if (output->keeps_holes && piece_is_zero(block + done, count)) {
            output->next_piece += length;
            continue;
        }
        const char* bytes = reinterpret_cast<const char*>(block + done);
        if (!host_is_little_endian) {
            little_endian_piece(block + done, count, piece);
            bytes = reinterpret_cast<const char*>(piece);
        }
        if (!write_bytes(*output, bytes, count * sizeof(double)))
            return false;
        output->next_piece += length;
        output->written = output->next_piece;
        if (handed_back != nullptr)
            hand_back_pages(handed_back, samples, done, done + count);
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

// Opened without O_TRUNC, so that a refused file keeps its content. The
// exclusive creation comes first: only a file it made is this run's own to
// remove again. Where a name exists (a file, a device, a symbolic link
// even to nothing), the second open takes it as it is and the run never
// removes it.
int open_sample_file(const char* path, bool* created)
{
    int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    *created = file >= 0;
    if (file < 0 && errno == EEXIST)
        file = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return file;
}

// The name goes only while it still names the file this run made; another
// file put in its place in the meantime stays.
void remove_created_file(const char* path, const struct stat& made)
{
    struct stat now;
    if (lstat(path, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        unlink(path);
}

// Nothing mixes in a device that is not a terminal: /dev/null as standard
// output and as the file is what scripts write.
bool is_standard_output(const struct stat& output, const struct stat& opened, int file)
{
    if (output.st_dev != opened.st_dev || output.st_ino != opened.st_ino)
        return false;
    return !S_ISCHR(opened.st_mode) || isatty(file) != 0;
}

// Pipes and devices have no length to empty. An empty file, as a new one
// is, is left alone: ext4 takes emptying as the sign of a file being
// replaced and starts writing it out at close.
bool emptied(int file, const struct stat& opened)
{
    return !S_ISREG(opened.st_mode) || opened.st_size == 0 || ftruncate(file, 0) == 0;
}

// Holes go only into a regular file that is empty and written from its
// start, as the one create_sample_file opened is. Into anything else, such
// as standard output appending to a file or after other output, offsets
// from 0 would overwrite what is there and a hole would show old bytes.
bool takes_holes_at(int descriptor)
{
    struct stat file;
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size != 0)
        return false;
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && lseek(descriptor, 0, SEEK_CUR) == 0;
}

} // namespace

error_number create_sample_file(const char* path, int* descriptor)
{
    // What standard output is must be known before the file is opened: a
    // closed one would otherwise be the file itself.
    struct stat output;
    const bool output_open = fstat(STDOUT_FILENO, &output) == 0;
    bool created = false;
    const int opened_file = open_sample_file(path, &created);
    struct stat opened;
    if (opened_file < 0 || fstat(opened_file, &opened) != 0)
        return error_create_file;
    const int file = above_standard_descriptors(opened_file);
    error_number refusal = no_error;
    if (file >= 0 && output_open && is_standard_output(output, opened, file))
        refusal = error_output_is_stdout;
    else if (file < 0 || !emptied(file, opened))
        refusal = error_create_file;
    if (refusal != no_error) {
        if (created)
            remove_created_file(path, opened);
        return refusal;
    }
    *descriptor = file;
    return no_error;
}

sample_output start_sample_output(int descriptor, bool holes)
{
    return {descriptor, holes && takes_holes_at(descriptor), 0, 0};
}

bool write_sample_values(sample_output* output, const double* values, std::size_t count)
{
    return write_block(output, values, count, nullptr);
}

bool write_sample_bytes(sample_output* output, const void* bytes, std::size_t length)
{
    if (!write_bytes(*output, static_cast<const char*>(bytes), length))
        return false;
    output->next_piece += static_cast<off_t>(length);
    output->written = output->next_piece;
    return true;
}

// A file that ends in a hole gets its length the way a write would, and a
// file-size limit below it fails the same way.
bool finish_sample_output(const sample_output& output)
{
    return output.written == output.next_piece
        || ftruncate(output.descriptor, output.next_piece) == 0;
}

bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples)
{
    sample_output output = start_sample_output(descriptor, true);
    const bool written = write_block(&output, real, samples, real)
        && write_block(&output, imag, samples, imag) && finish_sample_output(output);
    const bool closed = close(descriptor) == 0;
    return written && closed;
}
