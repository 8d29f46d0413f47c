// Differential check of the decimal scanner: same verdict, same value bits
// and same number of characters taken as the plain matcher with strtod.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/decimal_reader.hpp"
#include "decimal_oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const decimal_scan scan = scan_decimal(text.data(), text.size());
    const oracle_number expected = oracle_scan(text, 0);
    if (scan.found != expected.found || scan.end != expected.end)
        std::abort();
    if (std::memcmp(&scan.value, &expected.value, sizeof(double)) != 0)
        std::abort();
    return 0;
}
