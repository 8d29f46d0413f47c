// SPDX-License-Identifier: MIT
#include "common/memory_bound.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "file_contents.hpp"
#include "scratch_directory.hpp"

namespace {

// A stream over a text, as /proc would give it.
struct text_stream {
    explicit text_stream(const std::string& text)
        : file(std::tmpfile())
    {
        std::fputs(text.c_str(), file);
        std::rewind(file);
    }
    ~text_stream() { std::fclose(file); }
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;
    std::FILE* file;
};

struct directory_case {
    const char* what;
    cgroup_version version;
    const char* own_cgroups;
    const char* mount_table;
    const char* directory; // nullptr when none is found
};

const char v1_mounts[] =
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char v2_mounts[] = "25 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
                         "26 25 0:23 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";

const directory_case directory_cases[] = {
    {"v1 beside other controllers", cgroup_v1, "5:cpu:/\n4:memory:/jobs/a\n0::/\n", v1_mounts,
     "/sys/fs/cgroup/memory/jobs/a"},
    {"v1 sharing a hierarchy", cgroup_v1, "3:cpu,memory:/a\n",
     "36 32 0:33 / /cg rw - cgroup cgroup rw,cpu,memory\n", "/cg/a"},
    {"v1 at the root", cgroup_v1, "4:memory:/\n", v1_mounts, "/sys/fs/cgroup/memory"},
    {"v1 not mounted", cgroup_v1, "4:memory:/a\n", v2_mounts, nullptr},
    {"v1 not in the list", cgroup_v1, "0::/a\n", v1_mounts, nullptr},
    {"v2 at /sys/fs/cgroup", cgroup_v2, "0::/user.slice/job.scope\n", v2_mounts,
     "/sys/fs/cgroup/user.slice/job.scope"},
    {"v2 at another mount point", cgroup_v2, "4:memory:/x\n0::/a\n", v1_mounts,
     "/sys/fs/cgroup/unified/a"},
    {"v2 container mount of part of the tree", cgroup_v2, "0::/docker/c1/inner\n",
     "26 25 0:23 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/sys/fs/cgroup/inner"},
    {"v2 container at its own root", cgroup_v2, "0::/docker/c1\n",
     "26 25 0:23 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/sys/fs/cgroup"},
    {"v2 outside the mounted part", cgroup_v2, "0::/docker/c10\n",
     "26 25 0:23 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", nullptr},
    {"v2 without a line", cgroup_v2, "4:memory:/a\n", v2_mounts, nullptr},
    {"nothing readable", cgroup_v2, "", "", nullptr},
    {"lines that are no cgroup or mount", cgroup_v1, "garbage\n4:memory\n4:memory:/a\n",
     "short line\n1 2 3 / /x rw\n1 2 3 / /y rw - cgroup\n"
     "36 32 0:33 / /cg rw - cgroup cgroup rw,memory\n",
     "/cg/a"},
    {"v1 memory only as part of another word", cgroup_v1, "4:memory_extra:/a\n",
     "36 32 0:33 / /cg rw - cgroup cgroup rw,memory_extra\n", nullptr},
};

TEST(MemoryBoundTest, CgroupDirectoryFromProcTexts)
{
    for (const directory_case& c : directory_cases) {
        SCOPED_TRACE(c.what);
        const text_stream own_cgroups(c.own_cgroups);
        const text_stream mount_table(c.mount_table);
        char directory[4096];
        std::size_t top_length = 0;
        const bool found = memory_cgroup_directory(c.version, own_cgroups.file, mount_table.file,
                                                   directory, sizeof directory, &top_length);
        ASSERT_EQ(found, c.directory != nullptr);
        if (found) {
            EXPECT_STREQ(directory, c.directory);
            const std::string top(directory, top_length);
            EXPECT_TRUE(top == "/sys/fs/cgroup/memory" || top == "/sys/fs/cgroup"
                        || top == "/sys/fs/cgroup/unified" || top == "/cg")
                << top;
        }
    }
}

struct limit_file {
    const char* directory; // below the top
    const char* name;
    const char* content;
};

struct limit_case {
    const char* what;
    cgroup_version version;
    std::vector<limit_file> files;
    unsigned long long machine_swap;
    unsigned long long limit;
};

const limit_case limit_cases[] = {
    {"nothing set", cgroup_v2, {}, 0, no_memory_limit},
    {"v2 max everywhere",
     cgroup_v2,
     {{"a", "memory.max", "max\n"}, {"a/b", "memory.max", "max\n"}},
     0,
     no_memory_limit},
    {"v2 limit of a parent",
     cgroup_v2,
     {{"a", "memory.max", "1000\n"},
      {"a", "memory.swap.max", "0\n"},
      {"a/b", "memory.max", "max\n"}},
     500,
     1000},
    {"v2 swap unlimited counts the machine's",
     cgroup_v2,
     {{"a/b", "memory.max", "1000\n"}, {"a/b", "memory.swap.max", "max\n"}},
     500,
     1500},
    {"v2 swap limit below the machine's",
     cgroup_v2,
     {{"a/b", "memory.max", "1000\n"}, {"a/b", "memory.swap.max", "200\n"}},
     500,
     1200},
    {"v2 the smallest along the path",
     cgroup_v2,
     {{"", "memory.max", "100\n"}, {"a", "memory.max", "3000\n"}, {"a/b", "memory.max", "2000\n"}},
     0,
     100},
    {"v1 without swap accounting",
     cgroup_v1,
     {{"a/b", "memory.limit_in_bytes", "2000\n"}},
     700,
     2700},
    {"v1 memory and swap together",
     cgroup_v1,
     {{"a/b", "memory.limit_in_bytes", "2000\n"}, {"a/b", "memory.memsw.limit_in_bytes", "2500\n"}},
     700,
     2500},
    {"v1 no limit as its huge figure",
     cgroup_v1,
     {{"", "memory.limit_in_bytes", "9223372036854771712\n"},
      {"a", "memory.limit_in_bytes", "9223372036854771712\n"}},
     ~0ull,
     no_memory_limit},
    {"v1 parent below child",
     cgroup_v1,
     {{"a", "memory.limit_in_bytes", "4096\n"}, {"a/b", "memory.limit_in_bytes", "8192\n"}},
     0,
     4096},
    {"text that is no number", cgroup_v2, {{"a/b", "memory.max", "lots\n"}}, 0, no_memory_limit},
    {"an empty file", cgroup_v2, {{"a/b", "memory.max", ""}}, 0, no_memory_limit},
};

TEST(MemoryBoundTest, SmallestLimitAlongThePath)
{
    for (const limit_case& c : limit_cases) {
        SCOPED_TRACE(c.what);
        const scratch_directory scratch;
        const std::string top = scratch.path("top");
        std::filesystem::create_directories(top + "/a/b");
        for (const limit_file& file : c.files)
            write_file(top + "/" + file.directory + "/" + file.name, file.content);
        std::string directory = top + "/a/b";
        EXPECT_EQ(memory_cgroup_limit(c.version, directory.data(), top.size(), c.machine_swap),
                  c.limit);
    }
}

// A path too long for the limit files' names reads as no limit, never as
// a file cut short.
TEST(MemoryBoundTest, OverlongPathReadsAsNoLimit)
{
    std::string directory = "/" + std::string(5000, 'a');
    EXPECT_EQ(memory_cgroup_limit(cgroup_v2, directory.data(), 0, 0), no_memory_limit);
}

} // namespace
