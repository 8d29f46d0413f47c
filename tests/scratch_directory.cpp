// SPDX-License-Identifier: MIT
#include "scratch_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

// Creates a uniquely named directory through mkdtemp, which fills in the X's in place, and deletes
// the whole tree on destruction.
scratch_directory::scratch_directory()
{
    std::string pattern = std::filesystem::temp_directory_path() / "generator_test_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    directory = pattern;
}

scratch_directory::~scratch_directory()
{
    // Tests may leave directories they locked; unlock them first.
    std::error_code ignored;
    // An entry is visited before the iterator descends into it, so unlocking it here lets the next
    // step go inside.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored))
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(directory, ignored);
}
