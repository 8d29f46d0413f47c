// SPDX-License-Identifier: MIT
#pragma once

#include <string>

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// True when anything, even a dangling symbolic link, stands at path.
bool file_exists(const std::string& path);
