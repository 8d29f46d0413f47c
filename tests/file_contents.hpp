// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>

std::string read_file(const std::string& path);
// Replaces what stands at path by content; false when that failed.
bool write_file(const std::string& path, const std::string& content);
// True when anything, even a dangling symbolic link, stands at path.
bool file_exists(const std::string& path);
// An unnamed temporary file holding text, read from its start; nullptr
// when none could be made.
std::FILE* text_stream(const std::string& text);
