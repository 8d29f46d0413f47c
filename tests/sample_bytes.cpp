// SPDX-License-Identifier: MIT
#include "sample_bytes.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <sys/stat.h>

namespace {

// Builds the bytes a test expects and reports where the actual ones differ. The builders take bit
// patterns apart by shifts, so the result is little-endian whatever the host's order; one lays out
// two whole blocks, the other interleaves pairs in a chosen format. Both checks, on a string and
// on a file, end in compare, which finds the first differing byte and shows the text and the
// binary64 value there for each side.
void put_little_endian(char* bytes, double value)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    for (int shift = 0; shift < 64; shift += 8)
        *bytes++ = static_cast<char>((pattern >> shift) & 0xFF);
}

// The little-endian binary64 whose eight bytes hold offset, if complete.
std::string value_at(const std::string& bytes, std::size_t offset)
{
    // Rounds down to a multiple of 8, where a value starts in a run of binary64: offset 13 gives
    // 8, so bytes 8 to 15 are decoded. With 20 bytes in all, offset 17 gives 16, and 16 + 8 is
    // past the end.
    const std::size_t start = offset - offset % 8;
    if (start + 8 > bytes.size())
        return "(no complete value)";
    std::uint64_t pattern = 0;
    for (int i = 7; i >= 0; --i)
        pattern =
            pattern << 8 | static_cast<unsigned char>(bytes[start + static_cast<std::size_t>(i)]);
    double value;
    std::memcpy(&value, &pattern, sizeof value);
    std::ostringstream text;
    // 17 significant digits tell any two different finite values apart; the pattern does so for
    // NaNs too.
    text << std::setprecision(17) << value << " (0x" << std::hex << std::setw(16)
         << std::setfill('0') << pattern << ")";
    return text.str();
}

// Up to sixteen bytes from offset, printable ones as they are.
std::string excerpt(const std::string& bytes, std::size_t offset)
{
    if (offset >= bytes.size())
        return "(end)";
    std::ostringstream text;
    text << '"';
    // offset is below the size here, so the subtraction cannot wrap.
    const std::size_t end = bytes.size() - offset < 16 ? bytes.size() : offset + 16;
    for (std::size_t i = offset; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            text << static_cast<char>(byte);
        else
            text << "\\x" << std::hex << std::setw(2) << std::setfill('0')
                 << static_cast<unsigned>(byte);
    }
    text << (end < bytes.size() ? "\"..." : "\"");
    return text.str();
}

// actual holds the first bytes of something of actual_size bytes.
testing::AssertionResult compare(const char* actual_text, const char* expected_text,
                                 const std::string& actual, std::size_t actual_size,
                                 const std::string& expected)
{
    if (actual_size == expected.size() && actual == expected)
        return testing::AssertionSuccess();
    std::size_t offset = 0;
    // When one side is a prefix of the other, this stops at the shorter length and excerpt gives
    // "(end)" for the side that ran out.
    while (offset < actual.size() && offset < expected.size() && actual[offset] == expected[offset])
        ++offset;
    return testing::AssertionFailure()
        << actual_text << " differs from " << expected_text << " (" << actual_size
        << " bytes against " << expected.size() << ") first at byte " << offset
        << "\n  from there: " << excerpt(actual, offset)
        << "\n  expected:   " << excerpt(expected, offset)
        << "\n  value there: " << value_at(actual, offset)
        << "\n  expected:    " << value_at(expected, offset);
}

} // namespace

std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag)
{
    std::string bytes(8 * (real.size() + imag.size()), '\0');
    char* next = &bytes[0];
    // With four samples in each block, real[1] lands at byte 8 and imag[0] at byte 32.
    for (const std::vector<double>* block : {&real, &imag})
        for (double value : *block) {
            put_little_endian(next, value);
            next += 8;
        }
    return bytes;
}

testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::string& actual, const std::string& expected)
{
    return compare(actual_text, expected_text, actual, actual.size(), expected);
}

testing::AssertionResult file_holds(const char* path_text, const char* expected_text,
                                    const std::string& path, const std::string& expected)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return testing::AssertionFailure() << "no file at " << path_text << " (" << path << ")";
    // Taken from stat, so the report can give the file's full length although only its head is
    // read.
    const auto size = static_cast<std::size_t>(status.st_size);
    // A byte beyond the expected size is enough to show that one is there.
    std::string head(size < expected.size() + 1 ? size : expected.size() + 1, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    // A short or failed read leaves only the bytes that came, so the zero filling is not compared
    // as file content.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return compare(path_text, expected_text, head, size, expected);
}

namespace {

// Appends the low size bytes of pattern, lowest first; size may be at most 8, as a shift by 64
// would be undefined.
void append_little_endian(std::uint64_t pattern, int size, std::string* bytes)
{
    for (int i = 0; i < size; ++i)
        bytes->push_back(static_cast<char>(pattern >> (8 * i)));
}

// The int16 of cs16, written apart from the program's: the nearest integer
// to 32767 times the value, ties to even, held to the int16 range.
std::int16_t expected_cs16(double value)
{
    // Ties go to even in the default rounding mode: 0.5 gives 16383.5, which becomes 16384.
    const double scaled = std::nearbyint(32767.0 * value);
    // NaN has to be caught before the clamp, because fmin returns its other argument and would
    // turn it into 32767.
    if (std::isnan(scaled))
        return 0;
    // Clamped while still a double, since converting one out of range is undefined: 2.0 scales to
    // 65534 and is held to 32767, -2.0 to -32768.
    return static_cast<std::int16_t>(std::fmax(-32768.0, std::fmin(32767.0, scaled)));
}

} // namespace

std::string interleaved_bytes(const std::string& format, const std::vector<double>& real,
                              const std::vector<double>& imag)
{
    std::string bytes;
    // The count comes from real alone, so imag must be at least as long.
    for (std::size_t k = 0; k < real.size(); ++k)
        for (const double value : {real[k], imag[k]}) {
            if (format == "cf64") {
                std::uint64_t pattern;
                std::memcpy(&pattern, &value, sizeof pattern);
                append_little_endian(pattern, 8, &bytes);
            } else if (format == "cf32") {
                const auto single = static_cast<float>(value);
                std::uint32_t pattern;
                std::memcpy(&pattern, &single, sizeof pattern);
                append_little_endian(pattern, 4, &bytes);
            } else {
                // Going through uint16_t keeps the two's complement bits: -1.0 becomes -32767, or
                // 0x8001, stored as 01 80.
                append_little_endian(static_cast<std::uint16_t>(expected_cs16(value)), 2, &bytes);
            }
        }
    return bytes;
}
