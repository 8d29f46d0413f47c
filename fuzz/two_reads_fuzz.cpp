// SPDX-License-Identifier: MIT
// The two answers read in sequence from one stream: what the first read
// leaves unread is exactly what the second one meets, and what is left
// after both is exactly the rest of the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/decimal_reader.hpp"
#include "decimal_oracle.hpp"

namespace {

void check_read(text_input* input, const std::string& text, std::size_t* position)
{
    double value = 0.0;
    const bool found = read_decimal(input, &value);
    const oracle_number expected = oracle_scan(text, *position);
    if (found != expected.found)
        std::abort();
    const double expected_value = expected.found ? expected.value : 0.0;
    if (std::memcmp(&value, &expected_value, sizeof(double)) != 0)
        std::abort();
    *position = expected.end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0; // fmemopen refuses an empty buffer
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr)
        return 0;

    text_input input = {file, {}, 0};
    std::size_t position = 0;
    check_read(&input, text, &position);
    check_read(&input, text, &position);

    std::string left;
    while (input.pending_count > 0)
        left += static_cast<char>(input.pending[--input.pending_count]);
    for (int character; (character = std::getc(file)) != EOF;)
        left += static_cast<char>(character);
    std::fclose(file);
    if (left != text.substr(position))
        std::abort();
    return 0;
}
