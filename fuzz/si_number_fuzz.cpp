// SPDX-License-Identifier: MIT
// Differential check of mksignal's number scanners. The first byte picks
// the prefix family, the rest is the text. A decimal is checked against
// strtod of the text with the prefix turned into exponent arithmetic, a
// count against the digits with their trailing zeros moved into the
// exponent, and a binary-prefixed count against exact integer arithmetic
// on those digits; none moves a decimal point as the scanners do.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_oracle.hpp"
#include "mksignal/si_number.hpp"

namespace {

int oracle_shift(char letter, si_prefixes family)
{
    const std::string letters = family == count_prefixes ? "kMG" : "mun";
    const std::size_t at = letters.find(letter);
    if (at == std::string::npos)
        return 0;
    return (family == count_prefixes ? 3 : -3) * static_cast<int>(at + 1);
}

// The significant digits of a number's text, without leading or trailing
// zeros, and the power of ten they stand at (from shift on); no digits for
// a zero.
void oracle_digits(const std::string& number, long long shift, std::string* digits,
                   long long* exponent)
{
    *exponent = shift;
    std::size_t i = number[0] == '+' || number[0] == '-' ? 1 : 0;
    bool after_point = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            after_point = true;
            continue;
        }
        *digits += number[i];
        if (after_point)
            --*exponent;
    }
    if (i < number.size()) {
        const long long written = std::strtoll(number.c_str() + i + 1, nullptr, 10);
        *exponent += written > 1000000000000LL ? 1000000000000LL
            : written < -1000000000000LL       ? -1000000000000LL
                                               : written;
    }
    while (!digits->empty() && (*digits)[0] == '0')
        digits->erase(0, 1);
    while (!digits->empty() && digits->back() == '0') {
        digits->pop_back();
        ++*exponent;
    }
}

// The text as a whole number, or false: digits times ten to a power.
bool oracle_count(const std::string& number, int shift, std::size_t* count)
{
    std::string digits;
    long long exponent = 0;
    oracle_digits(number, shift, &digits, &exponent);
    if (digits.empty()) {
        *count = 0;
        return number[0] != '-';
    }
    if (number[0] == '-' || exponent < 0 || static_cast<long long>(digits.size()) + exponent > 10)
        return false;
    digits.append(static_cast<std::size_t>(exponent), '0');
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    if (value > 2147483647ULL)
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

// Wide enough for 38 digits.
__extension__ using wide_count = unsigned __int128;

// The power of two a trailing Ki, Mi or Gi stands for, or 0.
int oracle_binary_shift(const std::string& text)
{
    if (text.size() < 3 || text.back() != 'i')
        return 0;
    const char letter = text[text.size() - 2];
    return letter == 'K' ? 10 : letter == 'M' ? 20 : letter == 'G' ? 30 : 0;
}

// digits times 10^exponent times 2^shift as a whole count, or false: the
// digits hold no trailing zero, so 10^-exponent divides the product only
// when 5^-exponent divides the digits and -exponent <= shift.
bool oracle_binary_count(const std::string& number, int shift, std::size_t* count)
{
    std::string digits;
    long long exponent = 0;
    oracle_digits(number, 0, &digits, &exponent);
    if (digits.empty()) {
        *count = 0;
        return number[0] != '-';
    }
    // Beyond 38 digits the count is past 2^31 whatever the exponent.
    if (number[0] == '-' || digits.size() > 38 || -exponent > shift || exponent > 10)
        return false;
    wide_count value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<unsigned>(digit - '0');
    for (long long k = 0; k < exponent; ++k)
        value *= 10;
    for (long long k = 0; k < -exponent; ++k) {
        if (value % 5 != 0)
            return false;
        value /= 5;
    }
    const long long doublings = shift + (exponent < 0 ? exponent : 0);
    for (long long k = 0; k < doublings && value <= 2147483647; ++k)
        value *= 2;
    if (value > 2147483647)
        return false;
    *count = static_cast<std::size_t>(value);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const si_prefixes family = data[0] % 2 == 0 ? count_prefixes : time_prefixes;
    // An argument ends at its first NUL.
    const std::string text(reinterpret_cast<const char*>(data + 1),
                           strnlen(reinterpret_cast<const char*>(data + 1), size - 1));

    bool expected_found = false;
    double expected_value = 0.0;
    std::string number = text;
    int shift = 0;
    if (!text.empty() && oracle_shift(text.back(), family) != 0) {
        shift = oracle_shift(text.back(), family);
        number.pop_back();
    }
    const oracle_number matched = oracle_scan(number, 0);
    if (!number.empty() && std::strchr(" \t\n\r\v\f", number[0]) == nullptr && matched.found
        && matched.end == number.size()) {
        expected_found = true;
        const std::size_t mark = number.find_first_of("eE");
        long long exponent = shift;
        if (mark != std::string::npos) {
            const long long written = std::strtoll(number.c_str() + mark + 1, nullptr, 10);
            exponent += written > 1000000000000LL ? 1000000000000LL
                : written < -1000000000000LL      ? -1000000000000LL
                                                  : written;
        }
        const std::string rewritten = number.substr(0, mark) + "e" + std::to_string(exponent);
        expected_value = std::strtod(rewritten.c_str(), nullptr);
    }

    double value = 0.0;
    const bool found = scan_si_decimal(text.c_str(), family, &value);
    if (found != expected_found)
        std::abort();
    if (found && std::memcmp(&value, &expected_value, sizeof value) != 0)
        std::abort();

    if (family == count_prefixes) {
        std::size_t expected_count = 0;
        bool count_expected = expected_found && oracle_count(number, shift, &expected_count);
        const int binary = oracle_binary_shift(text);
        if (binary != 0) {
            const std::string before = text.substr(0, text.size() - 2);
            const oracle_number spelled = oracle_scan(before, 0);
            count_expected = std::strchr(" \t\n\r\v\f", before[0]) == nullptr && spelled.found
                && spelled.end == before.size()
                && oracle_binary_count(before, binary, &expected_count);
        }
        std::size_t count = 0;
        const bool counted = scan_si_count(text.c_str(), &count);
        if (counted != count_expected || (counted && count != expected_count))
            std::abort();
    }
    return 0;
}
