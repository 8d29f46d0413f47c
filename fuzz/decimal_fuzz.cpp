// SPDX-License-Identifier: MIT
// Differential check of the number reader: same verdict, same value bits
// and same number of characters taken as the plain matcher with strtod.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/decimal_reader.hpp"
#include "decimal_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0; // fmemopen refuses an empty buffer
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr)
        return 0;
    text_input input = {file, {}, 0};
    double value = 0.0;
    const bool found = read_decimal(&input, &value);
    const long end = std::ftell(file) - input.pending_count;
    std::fclose(file);

    const oracle_number expected = oracle_scan(text, 0);
    if (found != expected.found || end != static_cast<long>(expected.end))
        std::abort();
    const double expected_value = expected.found ? expected.value : 0.0;
    if (std::memcmp(&value, &expected_value, sizeof(double)) != 0)
        std::abort();
    return 0;
}
