// SPDX-License-Identifier: MIT
#include "mksignal/signal_run.hpp"

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_number.hpp"
#include "common/sample_file.hpp"
#include "mksignal/block_engine.hpp"
#include "mksignal/cpu_count.hpp"
#include "mksignal/progress_line.hpp"
#include "mksignal/sample_format.hpp"
#include "mksignal/sigmf_meta.hpp"
#include "mksignal/signal_table.hpp"

namespace {

// The failures the programs' code reports keep the programs' texts;
// mksignal refuses a bad command line itself, before any of these.
[[noreturn]] void fail(error_number number)
{
    signal_failure(error_text(number));
}

// A planar file is copied a piece at a time.
constexpr std::size_t piece_bytes = std::size_t{256} << 10;
unsigned char piece[piece_bytes];

bool write_bytes(int descriptor, const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A path of nullptr is standard output, which is closed at the end like a
// file so that a failure to deliver the last bytes is seen.
int open_output(const char* path)
{
    if (path == nullptr)
        return STDOUT_FILENO;
    int descriptor = -1;
    const error_number error = create_sample_file(path, &descriptor);
    if (error != no_error)
        fail(error);
    return descriptor;
}

// The two files of a recording share one name: a name given with either
// ending loses it.
char* recording_path(const char* output, const char* ending)
{
    std::size_t length = std::strlen(output);
    const char* const endings[] = {".sigmf-data", ".sigmf-meta"};
    for (const char* known : endings) {
        const std::size_t known_length = std::strlen(known);
        if (length > known_length && std::strcmp(output + length - known_length, known) == 0)
            length -= known_length;
    }
    const std::size_t size = length + std::strlen(ending) + 1;
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr || length > INT_MAX)
        fail(error_create_file);
    std::snprintf(path, size, "%.*s%s", static_cast<int>(length), output, ending);
    return path;
}

void write_metadata(const signal_request& request)
{
    const std::size_t length = sigmf_metadata(request, nullptr, 0);
    char* text = static_cast<char*>(std::malloc(length + 1));
    char* path = recording_path(request.output, ".sigmf-meta");
    const int descriptor = open_output(path);
    std::free(path);
    const bool written = text != nullptr && sigmf_metadata(request, text, length + 1) == length
        && write_bytes(descriptor, reinterpret_cast<const unsigned char*>(text), length);
    std::free(text);
    if (close(descriptor) != 0 || !written)
        fail(error_write_file);
}

const char* data_path(const signal_request& request, char** owned)
{
    *owned = nullptr;
    if (!request.sigmf)
        return request.output;
    *owned = recording_path(request.output, ".sigmf-data");
    return *owned;
}

void run_generator(const signal_request& request)
{
    const signal_kind* kind = request.signal;
    unsigned threads = request.threads;
    if (threads == 0)
        threads = kind->fill_is_costly ? usable_cpu_count() : 1;
    block_request blocks = {};
    blocks.kind = kind;
    std::memcpy(blocks.parameters, request.parameters, sizeof blocks.parameters);
    blocks.samples = request.samples;
    blocks.endless = request.endless;
    blocks.format = request.format;
    blocks.threads = threads;
    block_engine* engine = nullptr;
    const error_number prepared = prepare_blocks(blocks, &engine);
    if (prepared != no_error) {
        release_blocks(engine);
        fail(prepared);
    }
    char* owned;
    const int descriptor = open_output(data_path(request, &owned));
    std::free(owned);
    progress_line progress;
    progress_start(&progress, request.endless ? 0 : request.samples, !request.quiet);
    const error_number written = write_blocks(engine, descriptor, &progress);
    progress_end(&progress);
    release_blocks(engine);
    if (close(descriptor) != 0 && written == no_error)
        fail(error_write_file);
    if (written != no_error)
        fail(written);
}

// A planar file read in pieces: the real and the imaginary part of the
// same samples come from the two halves of the file. Counts and offsets
// are 64-bit, so that a 32-bit host converts files beyond 4 GiB too.
struct planar_input {
    int descriptor;
    std::uint64_t samples;
};

planar_input open_planar_input(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    // Kept above the standard descriptors, which must not end up on it.
    if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(descriptor);
        descriptor = moved;
    }
    struct stat input;
    if (descriptor < 0 || fstat(descriptor, &input) != 0 || !S_ISREG(input.st_mode))
        fail(error_read_file);
    if (input.st_size % 16 != 0)
        signal_failure("Input file is no complex sample file: its size is not a multiple of 16");
    return {descriptor, static_cast<std::uint64_t>(input.st_size) / 16};
}

bool read_bytes(int descriptor, unsigned char* bytes, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t got = pread(descriptor, bytes, length, offset);
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// binary64 values from their little-endian bytes, on any host.
void read_binary64(const unsigned char* bytes, std::size_t count, double* values)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t pattern = 0;
        for (std::size_t b = 0; b < 8; ++b)
            pattern |= std::uint64_t{bytes[8 * i + b]} << (8 * b);
        std::memcpy(&values[i], &pattern, sizeof pattern);
    }
}

// The real and the imaginary parts of count samples from first on, from
// the two halves of the file; any thread may call it at once.
bool read_planar_samples(const void* context, std::uint64_t first, std::size_t count, double* real,
                         double* imag, unsigned char* raw)
{
    const auto& input = *static_cast<const planar_input*>(context);
    const auto offset = static_cast<off_t>(first * 8);
    const auto imag_start = static_cast<off_t>(input.samples * 8);
    if (!read_bytes(input.descriptor, raw, count * 8, offset))
        return false;
    read_binary64(raw, count, real);
    if (!read_bytes(input.descriptor, raw, count * 8, imag_start + offset))
        return false;
    read_binary64(raw, count, imag);
    return true;
}

// A conversion is the writer's copy into the page cache and, beside it,
// reading and converting, which threads share: past a few threads the one
// writer sets the pace and more only wait on it.
unsigned conversion_threads()
{
    const unsigned cpus = usable_cpu_count();
    return cpus < 4 ? cpus : 4;
}

// Interleaved samples from a planar file go through the block engine,
// which reads and converts blocks on its threads and writes them in order.
error_number convert_blocks(const planar_input& input, int descriptor,
                            const signal_request& request)
{
    block_request blocks = {};
    blocks.source = {read_planar_samples, &input};
    blocks.samples = input.samples;
    blocks.format = request.format;
    blocks.threads = request.threads != 0 ? request.threads : conversion_threads();
    block_engine* engine = nullptr;
    error_number result = prepare_blocks(blocks, &engine);
    if (result == no_error) {
        progress_line progress;
        progress_start(&progress, input.samples, !request.quiet);
        result = write_blocks(engine, descriptor, &progress);
        progress_end(&progress);
    }
    release_blocks(engine);
    return result;
}

// A planar file converted to planar is copied as it is.
bool copy_file(const planar_input& input, int descriptor)
{
    const std::uint64_t size = input.samples * 16;
    for (std::uint64_t done = 0; done < size; done += piece_bytes) {
        const std::size_t count =
            size - done < piece_bytes ? static_cast<std::size_t>(size - done) : piece_bytes;
        if (!read_bytes(input.descriptor, piece, count, static_cast<off_t>(done)))
            fail(error_read_file);
        if (!write_bytes(descriptor, piece, count))
            return false;
    }
    return true;
}

bool same_file(const char* path, int descriptor)
{
    struct stat named;
    struct stat open_file;
    return stat(path, &named) == 0 && fstat(descriptor, &open_file) == 0
        && named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

void run_conversion(const signal_request& request)
{
    const planar_input input = open_planar_input(request.input);
    char* owned;
    const char* path = data_path(request, &owned);
    // Emptying the output would destroy the very samples being read.
    if (path != nullptr && same_file(path, input.descriptor))
        signal_failure("Output file is the input file");
    const int descriptor = open_output(path);
    std::free(owned);
    error_number result = no_error;
    if (request.format == format_planar)
        result = copy_file(input, descriptor) ? no_error : error_write_file;
    else
        result = convert_blocks(input, descriptor, request);
    if (close(descriptor) != 0 && result == no_error)
        result = error_write_file;
    close(input.descriptor);
    if (result != no_error)
        fail(result);
}

} // namespace

void signal_failure(const char* text)
{
    std::fprintf(stderr, "mksignal: %s\n", text);
    std::exit(1);
}

int run_signal(const signal_request& request)
{
    // A write beyond a file-size limit then fails and is reported like any
    // other failed write, instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    if (request.command == command_convert)
        run_conversion(request);
    else
        run_generator(request);
    if (request.sigmf)
        write_metadata(request);
    return 0;
}
