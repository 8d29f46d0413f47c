// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A fresh directory of its own under the system's temporary directory,
// removed with everything in it when the object goes.
struct scratch_directory {
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    std::string path(const std::string& name) const { return directory + "/" + name; }

    std::string directory;
};
