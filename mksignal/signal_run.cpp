// SPDX-License-Identifier: MIT
#include "mksignal/signal_run.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error_number.hpp"
#include "common/sample_file.hpp"
#include "mksignal/block_engine.hpp"
#include "mksignal/cpu_count.hpp"
#include "mksignal/progress_line.hpp"
#include "mksignal/recording_file.hpp"
#include "mksignal/sample_format.hpp"
#include "mksignal/sigmf_meta.hpp"
#include "mksignal/signal_table.hpp"

namespace {

[[noreturn]] void fail(error_number number)
{
    signal_error_exit(number);
}

// A planar file is copied a piece at a time, each piece small
// enough to stay in the cache between the read and the write.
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

// The final names of a recording's two files, and the temporary one the
// samples are written to until both are complete.
struct recording_files {
    char* data;
    char* meta;
    const char* data_temporary;
};
recording_files recording;

char* recording_path(const char* output, const char* ending)
{
    const std::size_t length = recording_name_length(output);
    const std::size_t size = length + std::strlen(ending) + 1;
    char* path = static_cast<char*>(std::malloc(size));
    if (path == nullptr || length > INT_MAX)
        fail(error_create_file);
    std::snprintf(path, size, "%.*s%s", static_cast<int>(length), output, ending);
    return path;
}

bool write_text(int descriptor, const char* text, std::size_t length)
{
    return write_bytes(descriptor, reinterpret_cast<const unsigned char*>(text), length);
}

// The metadata is written once the data is complete, and the pair then
// takes the place of the old one.
void write_metadata(const signal_request& request)
{
    const std::size_t length = sigmf_metadata(request, nullptr, 0);
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr)
        fail(error_write_file);
    sigmf_metadata(request, text, length + 1);
    int descriptor = -1;
    if (create_temporary_beside(recording.meta, &descriptor) == nullptr)
        fail(error_create_file);
    const bool written = write_text(descriptor, text, length);
    std::free(text);
    if (!written || close(descriptor) != 0 || !rename_temporaries_into_place())
        fail(error_write_file);
}

// The samples of a recording go to a temporary file, made before the run
// so that its failures leave the old recording as it was.
void start_recording()
{
    int descriptor = -1;
    recording.data_temporary = create_temporary_beside(recording.data, &descriptor);
    if (recording.data_temporary == nullptr)
        fail(error_create_file);
    close(descriptor);
}

const char* data_path(const signal_request& request, char** owned)
{
    *owned = nullptr;
    return request.sigmf ? recording.data_temporary : request.output;
}

// The time of a run's last sample, accumulated by the very chain of
// additions the fill makes, or ideal; 0 for no sample at all.
double last_sample_time(const signal_request& request)
{
    if (request.samples == 0)
        return 0.0;
    const waveform& wave = request.wave;
    return sample_time(wave, request.samples - 1,
                       chain_time(0.0, wave.sample_interval, request.samples - 1));
}

void run_generator(const signal_request& request)
{
    const signal_kind* kind = find_signal(request.command);
    waveform wave = request.wave;
    if (request.command == command_chirp)
        wave.half_sweep =
            chirp_half_sweep(wave.frequency[0], request.to_frequency, last_sample_time(request));
    unsigned threads = request.threads;
    if (threads == 0)
        threads = kind->fill_is_costly || wave.noise_given ? usable_cpu_count() : 1;
    const bool imag_stays_zero = kind->imag_stays_zero && !wave.noise_given
        && !(wave.offset_given && wave.offset_imag != 0.0);
    const block_request blocks = {
        kind, &wave, imag_stays_zero, {}, request.samples, request.endless, request.format, threads,
    };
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
    // The reason a write failed, kept past the calls that end the run.
    const int reason = errno;
    progress_end(&progress);
    release_blocks(engine);
    if (close(descriptor) != 0 && written == no_error)
        fail(error_write_file);
    errno = reason;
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

planar_input open_planar_input(const char* path, struct stat* input)
{
    // Not blocking, so that a FIFO without a writer is refused, not waited on.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Kept above the standard descriptors, which must not end up on it.
    if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(descriptor);
        descriptor = moved;
    }
    if (descriptor < 0 || fstat(descriptor, input) != 0)
        fail(error_read_file);
    // The imaginary parts start halfway: the size must be known first.
    if (!S_ISREG(input->st_mode))
        signal_failure("Input file is no regular file: the planar layout needs its size first");
    if (input->st_size % 16 != 0)
        signal_failure("Input file is no complex sample file: its size is not a multiple of 16");
    return {descriptor, static_cast<std::uint64_t>(input->st_size) / 16};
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

// binary64 values from their little-endian bytes, on any host; a
// little-endian one takes them as they are.
void read_binary64(const unsigned char* bytes, std::size_t count, double* values)
{
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(values, bytes, count * sizeof(double));
        return;
    }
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
    return cpus < 3 ? cpus : 3;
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
        const int reason = errno;
        progress_end(&progress);
        errno = reason;
    }
    const int reason = errno;
    release_blocks(engine);
    errno = reason;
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

bool same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether path names the file known, following a symbolic link.
bool names_file(const char* path, const struct stat& known)
{
    struct stat named;
    return stat(path, &named) == 0 && same_file(named, known);
}

// Every output against the input and against each other, before any is
// created or emptied: writing one would destroy another, or the very
// samples being read.
void check_outputs(const signal_request& request, const struct stat* input)
{
    struct stat output;
    const bool output_open = fstat(STDOUT_FILENO, &output) == 0;
    if (!request.sigmf) {
        const bool onto_input = input != nullptr
            && (request.output != nullptr ? names_file(request.output, *input)
                                          : output_open && same_file(output, *input));
        if (onto_input)
            signal_failure("Output file is the input file");
        return;
    }
    struct stat data;
    const bool data_exists = stat(recording.data, &data) == 0;
    for (const char* path : {recording.data, recording.meta}) {
        if (input != nullptr && names_file(path, *input))
            signal_failure("Output file is the input file");
        if (output_open && names_file(path, output))
            fail(error_output_is_stdout);
    }
    if (data_exists && names_file(recording.meta, data))
        signal_failure("Recording's data and metadata are one file");
}

void run_conversion(const signal_request& request, const planar_input& input)
{
    char* owned;
    const int descriptor = open_output(data_path(request, &owned));
    std::free(owned);
    error_number result = no_error;
    if (request.format == format_planar)
        result = copy_file(input, descriptor) ? no_error : error_write_file;
    else
        result = convert_blocks(input, descriptor, request);
    const int reason = errno;
    if (close(descriptor) != 0 && result == no_error)
        fail(error_write_file);
    close(input.descriptor);
    errno = reason;
    if (result != no_error)
        fail(result);
}

} // namespace

void signal_failure(const char* text)
{
    std::fprintf(stderr, "mksignal: %s\n", text);
    std::exit(1);
}

void signal_error_exit(error_number number)
{
    const int reason = errno;
    if ((number != error_create_file && number != error_write_file) || reason == 0)
        signal_failure(error_text(number));
    std::fprintf(stderr, "mksignal: %s: %s\n", error_text(number), std::strerror(reason));
    std::exit(1);
}

int run_signal(const signal_request& request)
{
    // A write beyond a file-size limit then fails and is reported like any
    // other failed write, instead of killing the process without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    planar_input input = {-1, 0};
    struct stat input_file;
    const bool converting = request.command == command_convert;
    if (converting)
        input = open_planar_input(request.input, &input_file);
    if (request.sigmf) {
        recording.data = recording_path(request.output, ".sigmf-data");
        recording.meta = recording_path(request.output, ".sigmf-meta");
    }
    check_outputs(request, converting ? &input_file : nullptr);
    if (request.sigmf)
        start_recording();
    if (converting)
        run_conversion(request, input);
    else
        run_generator(request);
    if (request.sigmf) {
        write_metadata(request);
        std::free(recording.data);
        std::free(recording.meta);
    }
    return 0;
}
