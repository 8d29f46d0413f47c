// SPDX-License-Identifier: MIT
// Differential check of the sample count scanner against a reference that
// keeps the digits as text and compares them with the limit as text, so it
// shares no arithmetic with the scanner.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/sample_count.hpp"

namespace {

struct reference_count {
    bool in_range;
    std::size_t samples;
};

reference_count reference_scan(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::string digits;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (!(digits.empty() && text[i] == '0'))
            digits += text[i];
    const std::string limit = "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
        return {false, 0};
    return {true, digits.empty() ? 0 : std::stoul(digits)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An argument is a C string: it ends at the first NUL.
    const std::string argument(reinterpret_cast<const char*>(data), size);
    const std::string text = argument.substr(0, argument.find('\0'));

    std::size_t samples = 12345;
    const bool in_range = scan_sample_count(text.c_str(), &samples);
    const reference_count expected = reference_scan(text);
    if (in_range != expected.in_range || (in_range && samples != expected.samples))
        std::abort();
    if (!in_range && samples != 12345)
        std::abort();
    return 0;
}
