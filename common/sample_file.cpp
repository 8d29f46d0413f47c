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

// The zeros written where a file system will not leave a hole.
const char zero_piece[write_piece_size] = {};

bool write_all(int descriptor, const char* bytes, std::size_t length, bool at_offset, off_t offset)
{
    while (length > 0) {
        // No signal is caught, so a write is never interrupted; it may
        // still write less than asked, up to a limit or a full disk.
        const ssize_t written = at_offset ? pwrite(descriptor, bytes, length, offset)
                                          : write(descriptor, bytes, length);
        if (written <= 0)
            return false;
        bytes += written;
        offset += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes the zeros of the hole between what was written and output.end.
bool fill_hole(const sample_output& output)
{
    for (off_t offset = output.written; offset < output.end;) {
        const off_t left = output.end - offset;
        const std::size_t length = left < static_cast<off_t>(write_piece_size)
            ? static_cast<std::size_t>(left)
            : write_piece_size;
        if (!write_all(output.descriptor, zero_piece, length, true, offset))
            return false;
        offset += static_cast<off_t>(length);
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

// Whole groups of a fixed size, a loop the compiler turns into a few
// vector operations, then the rest one by one; a tone stops at its first
// group.
bool piece_is_zero(const double* values, std::size_t count)
{
    constexpr std::size_t group = 32;
    std::size_t i = 0;
    for (; count - i >= group; i += group) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < group; ++k) {
            std::uint64_t pattern;
            std::memcpy(&pattern, &values[i + k], sizeof pattern);
            any |= pattern;
        }
        if (any != 0)
            return false;
    }
    std::uint64_t any = 0;
    for (; i < count; ++i) {
        std::uint64_t pattern;
        std::memcpy(&pattern, &values[i], sizeof pattern);
        any |= pattern;
    }
    return any == 0;
}

// Pages of handed_back (the block itself, or nullptr for none) go back to
// the kernel once written.
bool write_block(sample_output* output, const double* block, std::size_t samples,
                 double* handed_back)
{
    constexpr std::size_t piece_samples = write_piece_size / sizeof(double);
    static std::uint64_t piece[host_is_little_endian ? 1 : piece_samples];
    for (std::size_t done = 0; done < samples; done += piece_samples) {
        const std::size_t count = samples - done < piece_samples ? samples - done : piece_samples;
        // Only the bit pattern of +0.0 is left out; a -0.0 is written. A
        // piece of zeros may never have been written in memory either, so
        // its pages are not handed back.
        if (output->keeps_holes && piece_is_zero(block + done, count)) {
            leave_output_hole(output, count * sizeof(double));
            continue;
        }
        const char* bytes = reinterpret_cast<const char*>(block + done);
        if (!host_is_little_endian) {
            little_endian_piece(block + done, count, piece);
            bytes = reinterpret_cast<const char*>(piece);
        }
        if (!write_output_piece(output, bytes, count * sizeof(double)))
            return false;
        if (handed_back != nullptr)
            hand_back_pages(handed_back, samples, done, done + count);
    }
    return true;
}

// Opened without O_TRUNC, so that a refused file keeps its content. The
// exclusive creation comes first: only a file it made is this run's own to
// remove again. Where a name exists (a file, a device, a symbolic link
// even to nothing), the second open takes it as it is and the run never
// removes it. A terminal opened here never becomes the run's controlling
// terminal.
int open_sample_file(const char* path, bool* created)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int file = open(path, flags | O_EXCL, 0666);
    *created = file >= 0;
    if (file < 0 && errno == EEXIST)
        file = open(path, flags, 0666);
    return file;
}

// Standard output is compared by identity. Nothing mixes in a device that
// is not a terminal: /dev/null as standard output and as the file is what
// scripts write.
error_number refusal_of(const struct stat& output, const struct stat& opened, int file)
{
    const bool terminal = S_ISCHR(opened.st_mode) && isatty(file) != 0;
    if (output.st_dev == opened.st_dev && output.st_ino == opened.st_ino
        && (!S_ISCHR(opened.st_mode) || terminal))
        return error_output_is_stdout;
    return terminal ? error_output_is_terminal : no_error;
}

// Pipes and devices have no length to empty. An empty file, as a new one
// is, is left alone: ext4 takes emptying as the sign of a file being
// replaced and starts writing it out at close.
bool emptied(int file, const struct stat& opened)
{
    return !S_ISREG(opened.st_mode) || opened.st_size == 0 || ftruncate(file, 0) == 0;
}

// Holes go only into a regular file that is empty and written from its
// start. Into anything else, such as standard output appending to a file
// or after other output, offsets from 0 would overwrite what is there and
// a hole would show old bytes; on a descriptor in append mode a pwrite
// appends wherever it is told to write.
bool takes_holes(int descriptor)
{
    struct stat file;
    if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size != 0)
        return false;
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && lseek(descriptor, 0, SEEK_CUR) == 0;
}

} // namespace

int move_above_standard_descriptors(int descriptor)
{
    if (descriptor < 0 || descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    return moved;
}

void remove_created_file(const char* path, const struct stat& made)
{
    struct stat now;
    if (lstat(path, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
        unlink(path);
}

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
    const int file = move_above_standard_descriptors(opened_file);
    error_number refusal = no_error;
    if (file >= 0 && output_open)
        refusal = refusal_of(output, opened, file);
    else if (file >= 0 && S_ISCHR(opened.st_mode) && isatty(file) != 0)
        refusal = error_output_is_terminal;
    if (refusal == no_error && (file < 0 || !emptied(file, opened)))
        refusal = error_create_file;
    if (refusal != no_error) {
        if (file >= 0)
            close(file);
        if (created)
            remove_created_file(path, opened);
        return refusal;
    }
    *descriptor = file;
    return no_error;
}

sample_output start_sample_output(int descriptor)
{
    return {descriptor, takes_holes(descriptor), 0, 0};
}

bool write_output_piece(sample_output* output, const char* bytes, std::size_t length)
{
    if (!write_all(output->descriptor, bytes, length, output->keeps_holes, output->end))
        return false;
    output->end += static_cast<off_t>(length);
    output->written = output->end;
    return true;
}

bool write_sample_values(sample_output* output, const double* values, std::size_t count)
{
    return write_block(output, values, count, nullptr);
}

void leave_output_hole(sample_output* output, std::size_t length)
{
    output->end += static_cast<off_t>(length);
}

bool finish_sample_output(const sample_output& output)
{
    if (!output.keeps_holes)
        return true;
    // A file that ends in a hole gets its length the way a write would,
    // and a file-size limit below it fails the same way. A file system
    // that will not extend a file over a hole gets the zeros written.
    const bool sized = output.written == output.end || ftruncate(output.descriptor, output.end) == 0
        || fill_hole(output);
    return sized && lseek(output.descriptor, output.end, SEEK_SET) == output.end;
}

bool write_sample_file(int descriptor, double* real, double* imag, std::size_t samples)
{
    sample_output output = start_sample_output(descriptor);
    const bool written = write_block(&output, real, samples, real)
        && write_block(&output, imag, samples, imag) && finish_sample_output(output);
    const bool closed = close(descriptor) == 0;
    return written && closed;
}
