// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The bytes a complex sample file of these samples must hold, built
// byte by byte in little-endian order.
std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag);

// For EXPECT_PRED_FORMAT2: on a difference, gives both sizes, the first
// differing offset, a few bytes from there and the two binary64 values
// holding them, never the whole content.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::string& actual, const std::string& expected);

// For EXPECT_PRED_FORMAT2(file_holds, path, expected): the same report for
// the file at path, of which no more than expected's size and a byte are
// read, however large it has grown.
testing::AssertionResult file_holds(const char* path_text, const char* expected_text,
                                    const std::string& path, const std::string& expected);

// Interleaved I, Q bytes of a format ("cf64", "cf32" or "cs16"), built
// apart from the program's: cs16 holds the nearest integer to 32767 times
// each value, ties to even, held to the int16 range.
std::string interleaved_bytes(const std::string& format, const std::vector<double>& real,
                              const std::vector<double>& imag);
