// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The bytes a complex sample file of these samples must hold, built
// byte by byte in little-endian order.
std::string sample_file_bytes(const std::vector<double>& real, const std::vector<double>& imag);

// For EXPECT_PRED_FORMAT2: on a difference, names the first differing
// offset, the bytes there and the two binary64 values holding them.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    const std::string& actual, const std::string& expected);
