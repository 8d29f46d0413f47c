// SPDX-License-Identifier: MIT
#include "sample_bytes.hpp"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

void append_little_endian(std::string* bytes, double value)
{
    std::uint64_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    for (int shift = 0; shift < 64; shift += 8)
        bytes->push_back(static_cast<char>((pattern >> shift) & 0xFF));
}

// The little-endian binary64 whose eight bytes hold offset, if complete.
std::string value_at(const std::string& bytes, std::size_t offset)
{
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
    text << std::setprecision(17) << value << " (0x" << std::hex << std::setw(16)
         << std::setfill('0') << pattern << ")";
    return text.str();
}

std::string byte_at(const std::string& bytes, std::size_t offset)
{
    if (offset >= bytes.size())
        return "end of file";
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(2) << std::setfill('0')
         << static_cast<unsigned>(static_cast<unsigned char>(bytes[offset]));
    return text.str();
}

} // namespace

std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag)
{
    std::string bytes;
    bytes.reserve(8 * (real.size() + imag.size()));
    for (double value : real)
        append_little_endian(&bytes, value);
    for (double value : imag)
        append_little_endian(&bytes, value);
    return bytes;
}

testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    std::size_t offset = 0;
    while (offset < actual.size() && offset < expected.size() && actual[offset] == expected[offset])
        ++offset;
    return testing::AssertionFailure()
        << actual_text << " differs from " << expected_text << " (" << actual.size()
        << " bytes against " << expected.size() << ") first at byte " << offset << ": "
        << byte_at(actual, offset) << " against " << byte_at(expected, offset)
        << "\n  value there: " << value_at(actual, offset)
        << "\n  expected:    " << value_at(expected, offset);
}
