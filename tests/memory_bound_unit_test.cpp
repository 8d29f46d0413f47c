// SPDX-License-Identifier: MIT
#include "common/memory_bound.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_contents.hpp"
#include "scratch_directory.hpp"

namespace {

constexpr unsigned long long mebibyte = 1ull << 20;

// ---- Finding the cgroup's directory in the texts of /proc ----

struct directory_case {
    const char* what;
    cgroup_version version;
    std::string own_cgroups;
    std::string mount_table;
    // Each directory a mount shows, in the order of the mounts, with the
    // mount point it starts with.
    std::vector<std::pair<std::string, std::string>> directories;
    // Whether a mount of the hierarchy showed the cgroup above its root.
    bool outside = false;
};

const char v1_mounts[] =
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const char v2_mounts[] = "25 30 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
                         "26 25 0:23 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";

// A line longer than any fixed buffer, whose tail would read as a v1
// mount at /fake if the line were cut.
const std::string long_tmpfs_line = "1 2 0:1 / /run rw - tmpfs tmpfs rw,size="
    + std::string(5000, 'x') + " 36 32 0:33 / /fake rw - cgroup cgroup rw,memory\n";
const std::string long_path = "/" + std::string(5000, 'p');

const directory_case directory_cases[] = {
    {"v1 beside other controllers",
     cgroup_v1,
     "5:cpu:/\n4:memory:/jobs/a\n0::/\n",
     v1_mounts,
     {{"/sys/fs/cgroup/memory/jobs/a", "/sys/fs/cgroup/memory"}}},
    {"v1 sharing a hierarchy",
     cgroup_v1,
     "3:cpu,memory,blkio:/a\n",
     "36 32 0:33 / /cg rw - cgroup cgroup rw,memory,cpu,blkio\n",
     {{"/cg/a", "/cg"}}},
    {"v1 at the root",
     cgroup_v1,
     "4:memory:/\n",
     v1_mounts,
     {{"/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"}}},
    {"v1 not mounted", cgroup_v1, "4:memory:/a\n", v2_mounts, {}},
    {"v1 not in the list", cgroup_v1, "0::/a\n", v1_mounts, {}},
    {"v1 memory only as part of another word",
     cgroup_v1,
     "4:memory_extra:/a\n",
     "36 32 0:33 / /cg rw - cgroup cgroup rw,memory_extra\n",
     {}},
    {"v2 at /sys/fs/cgroup",
     cgroup_v2,
     "0::/user.slice/job.scope\n",
     v2_mounts,
     {{"/sys/fs/cgroup/user.slice/job.scope", "/sys/fs/cgroup"}}},
    {"v2 beside v1",
     cgroup_v2,
     "4:memory:/x\n0::/a\n",
     v1_mounts,
     {{"/sys/fs/cgroup/unified/a", "/sys/fs/cgroup/unified"}}},
    {"v2 without a line", cgroup_v2, "4:memory:/a\n", v2_mounts, {}},
    {"a container's mount of part of the tree",
     cgroup_v2,
     "0::/docker/c1/inner\n",
     "26 25 0:23 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
     {{"/sys/fs/cgroup/inner", "/sys/fs/cgroup"}}},
    {"a container at its own root",
     cgroup_v1,
     "4:memory:/docker/c1\n",
     "36 25 0:23 /docker/c1 /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
     {{"/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory"}}},
    {"a name that only starts like the mounted part",
     cgroup_v2,
     "0::/docker/c10\n",
     "26 25 0:23 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
     {}},
    {"every mount in turn: another cgroup's bind mount first",
     cgroup_v2,
     "0::/jobs/mine\n",
     "50 25 0:23 /jobs/other /srv/other rw - cgroup2 cgroup2 rw\n"
     "26 25 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
     "51 25 0:23 /jobs /srv/jobs rw shared:4 master:1 - cgroup2 cgroup2 rw\n",
     {{"/sys/fs/cgroup/jobs/mine", "/sys/fs/cgroup"}, {"/srv/jobs/mine", "/srv/jobs"}}},
    {"escaped blank, tab, line end and backslash",
     cgroup_v1,
     "4:memory:/my job/a\n",
     "36 32 0:33 /my\\040job /mnt/c\\011g\\012x\\134y\\040z rw - cgroup cgroup rw,memory\n",
     {{"/mnt/c\tg\nx\\y z/a", "/mnt/c\tg\nx\\y z"}}},
    {"a backslash that starts no escape",
     cgroup_v2,
     "0::/a\n",
     "26 25 0:23 / /mnt/x\\9y\\!1\\1a1\\11a\\04 rw - cgroup2 cgroup2 rw\n",
     {{"/mnt/x\\9y\\!1\\1a1\\11a\\04/a", "/mnt/x\\9y\\!1\\1a1\\11a\\04"}}},
    {"a relative root and mount point",
     cgroup_v2,
     "0::/a\n",
     "26 25 0:23 x /m rw - cgroup2 cgroup2 rw\n27 25 0:23 / m rw - cgroup2 cgroup2 rw\n",
     {{"m/a", "m"}}},
    {"v2 only on a line without controllers",
     cgroup_v2,
     "0:memory:/x\n0::/a\n",
     v2_mounts,
     {{"/sys/fs/cgroup/a", "/sys/fs/cgroup"}}},
    {"a long line is read whole", cgroup_v1, "4:memory:/a\n", long_tmpfs_line, {}},
    {"a long cgroup line is read whole",
     cgroup_v1,
     "5:cpu:/" + std::string(5000, 'x') + "4:memory:/wrong\n4:memory:/right\n",
     v1_mounts,
     {{"/sys/fs/cgroup/memory/right", "/sys/fs/cgroup/memory"}}},
    {"a long path is kept whole",
     cgroup_v2,
     "0::" + long_path + "\n",
     v2_mounts,
     {{"/sys/fs/cgroup" + long_path, "/sys/fs/cgroup"}}},
    {"a hierarchy mounted at /",
     cgroup_v2,
     "0::/a\n",
     "26 25 0:23 / / rw - cgroup2 cgroup2 rw\n",
     {{"/a", ""}}},
    {"nothing readable", cgroup_v2, "", "", {}},
    // A cgroup namespace shows the process at its own root, and a mount
    // made outside it with a root above that.
    {"a cgroup namespace without a mount of its own",
     cgroup_v1,
     "4:memory:/\n",
     "40 36 0:36 /../.. /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
     {},
     true},
    {"a cgroup namespace with a mount of its own",
     cgroup_v2,
     "0::/\n",
     "26 25 0:23 /.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
     "90 26 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
     {{"/sys/fs/cgroup", "/sys/fs/cgroup"}},
     true},
    {"a process moved out of its cgroup namespace", cgroup_v2, "0::/../x\n", v2_mounts, {}, true},
    {"a relative root that climbs",
     cgroup_v2,
     "0::/a\n",
     "26 25 0:23 ../x /m rw - cgroup2 cgroup2 rw\n",
     {},
     true},
    {"names that only start with two dots",
     cgroup_v2,
     "0::/..a/b..\n",
     "26 25 0:23 /..a /m rw - cgroup2 cgroup2 rw\n",
     {{"/m/b..", "/m"}}},
    {"lines that are no cgroup or mount",
     cgroup_v1,
     "garbage\n4:memory\n4:memory:/a",
     "short line\n1 2 3\n1 2 3 /\n1 2 3 / /x rw\n1 2 3 / /y rw - cgroup\n1 2 3 / /z rw -\n"
     "1 2 3 / /w rw - cgroup cgroup\n"
     "36 32 0:33 / /cg rw - cgroup cgroup rw,memory",
     {{"/cg/a", "/cg"}}},
};

TEST(MemoryBoundUnitTest, CgroupDirectoriesFromProcTexts)
{
    for (const directory_case& c : directory_cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> found;
        cgroup_search search = {c.mount_table.c_str(), 0, false, false};
        while (char* directory =
                   next_controller_directory(c.version, "memory", c.own_cgroups.c_str(), &search)) {
            found.emplace_back(directory, std::string(directory, search.top_length));
            std::free(directory);
        }
        EXPECT_FALSE(search.unknown);
        EXPECT_EQ(found, c.directories);
        EXPECT_EQ(search.outside, c.outside);
    }
}

// ---- Reading the limits of a fake cgroup layout ----

// A fake /proc/self/cgroup and /proc/self/mountinfo beside a fake cgroup
// tree, whose files are made as each case says, so that both versions
// are read on every host.
struct fake_layout {
    fake_layout(const std::string& own_cgroups, const std::string& mount_table)
    {
        std::filesystem::create_directories(top() + "/a/b");
        write_file(own_cgroups_path(), own_cgroups);
        write_file(mount_table_path(), with_top(mount_table));
    }
    // The text with every "@" replaced by the tree's top, whose blank is
    // escaped as the kernel does.
    std::string with_top(std::string text) const
    {
        std::string escaped = top();
        escaped.replace(escaped.find(' '), 1, "\\040");
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, escaped);
        return text;
    }
    std::string top() const { return scratch.path("cg root"); }
    std::string own_cgroups_path() const { return scratch.path("cgroup"); }
    std::string mount_table_path() const { return scratch.path("mountinfo"); }
    // The bound of a large run on a machine of machine_swap bytes of swap
    // and memory beyond counting.
    unsigned long long limit(unsigned long long machine_swap) const
    {
        return memory_bound_of(std::size_t{1} << 20, no_memory_limit, machine_swap, 1,
                               own_cgroups_path().c_str(), mount_table_path().c_str());
    }

    scratch_directory scratch;
};

const char fake_cgroups[] = "4:memory:/a/b\n0::/a/b\n";
const char fake_mounts[] = "36 32 0:33 / @ rw - cgroup cgroup rw,memory\n"
                           "26 25 0:23 / @ rw - cgroup2 cgroup2 rw\n";

enum file_kind { text_file, fifo, directory, device, unreadable };

struct limit_file {
    const char* directory; // below the top
    const char* name;
    const char* content;
    file_kind kind = text_file;
};

struct limit_case {
    const char* what;
    std::vector<limit_file> files;
    unsigned long long machine_swap;
    unsigned long long limit;
    // The host's two texts, when not both versions beside each other.
    const char* own_cgroups = fake_cgroups;
    const char* mount_table = fake_mounts;
};

const char no_v1_limit[] = "9223372036854771712\n";

const limit_case limit_cases[] = {
    {"v1 nothing set", {}, 0, no_memory_limit},
    {"v2 nothing set", {}, 0, no_memory_limit},
    {"v2 max everywhere",
     {{"a", "memory.max", "max\n"}, {"a/b", "memory.max", "max\n"}},
     0,
     no_memory_limit},
    {"v2 limit of a parent, no swap",
     {{"a", "memory.max", "1000\n"},
      {"a", "memory.swap.max", "0\n"},
      {"a/b", "memory.max", "max\n"}},
     500,
     1000},
    {"v2 limit starting with 9", {{"a/b", "memory.max", "900\n"}}, 0, 900},
    {"v2 swap without limit counts the machine's",
     {{"a/b", "memory.max", "1000\n"}, {"a/b", "memory.swap.max", "max\n"}},
     500,
     1500},
    {"v2 swap limit missing counts the machine's", {{"a/b", "memory.max", "1000\n"}}, 500, 1500},
    {"v2 swap limit below the machine's",
     {{"a/b", "memory.max", "1000\n"}, {"a/b", "memory.swap.max", "200\n"}},
     500,
     1200},
    {"v2 the smallest along the path, the mount point's too",
     {{"", "memory.max", "100\n"}, {"a", "memory.max", "3000\n"}, {"a/b", "memory.max", "2000\n"}},
     0,
     100},
    {"v1 without swap accounting", {{"a/b", "memory.limit_in_bytes", "2000\n"}}, 700, 2700},
    {"v1 memory and swap together",
     {{"a/b", "memory.limit_in_bytes", "2000\n"}, {"a/b", "memory.memsw.limit_in_bytes", "2500\n"}},
     700,
     2500},
    {"v1 no limit as its huge figure",
     {{"", "memory.limit_in_bytes", no_v1_limit}, {"a", "memory.limit_in_bytes", no_v1_limit}},
     ~0ull,
     no_memory_limit},
    {"v1 parent below child",
     {{"a", "memory.limit_in_bytes", "4096\n"}, {"a/b", "memory.limit_in_bytes", "8192\n"}},
     0,
     4096},
    {"v1 effective figures of hidden ancestors",
     {{"a/b", "memory.limit_in_bytes", no_v1_limit},
      {"a/b", "memory.memsw.limit_in_bytes", no_v1_limit},
      {"a/b", "memory.stat",
       "cache 0\nhierarchical_memory_limit_x 1\nhierarchical_memory_limit 3000\n"
       "hierarchical_memsw_limit 3500\n"}},
     700,
     3500},
    {"v1 effective memory figure without swap accounting",
     {{"a/b", "memory.stat", "rss 0\nhierarchical_memory_limit 3000\n"}},
     700,
     3700},
    {"v1 effective figures and a parent's own limit below them",
     {{"a/b", "memory.stat", "hierarchical_memory_limit 3000\n"},
      {"a", "memory.limit_in_bytes", "1000\n"}},
     0,
     1000},
    {"v1 a memory.stat without them walks up",
     {{"a/b", "memory.stat", "cache 0\nrss 0"}, {"a", "memory.limit_in_bytes", "1000\n"}},
     0,
     1000},
    // What the cgroup holds already: all it uses but the file cache, which
    // the kernel takes back; shared memory (tmpfs) counts within the cache
    // and cannot be taken back.
    {"v1 room beside anonymous memory and a tmpfs file",
     {{"a/b", "memory.limit_in_bytes", "10000\n"},
      {"a/b", "memory.usage_in_bytes", "3000\n"},
      {"a/b", "memory.stat", "cache 9999\nshmem 9999\ntotal_cache 2000\ntotal_shmem 500\n"}},
     0,
     8500},
    {"v1 memory and swap used together",
     {{"a/b", "memory.limit_in_bytes", "10000\n"},
      {"a/b", "memory.usage_in_bytes", "3000\n"},
      {"a/b", "memory.memsw.usage_in_bytes", "3400\n"}},
     0,
     6600},
    {"v1 a parent's room below the child's",
     {{"a/b", "memory.limit_in_bytes", "10000\n"},
      {"a/b", "memory.usage_in_bytes", "1000\n"},
      {"a", "memory.limit_in_bytes", "12000\n"},
      {"a", "memory.usage_in_bytes", "9000\n"}},
     0,
     3000},
    {"v1 more held than the limit",
     {{"a/b", "memory.limit_in_bytes", "1000\n"}, {"a/b", "memory.usage_in_bytes", "1200\n"}},
     0,
     0},
    {"v1 usage without a limit", {{"a/b", "memory.usage_in_bytes", "1200\n"}}, 0, no_memory_limit},
    {"v2 room beside anonymous memory, a tmpfs file and swap",
     {{"a/b", "memory.max", "10000\n"},
      {"a/b", "memory.swap.max", "0\n"},
      {"a/b", "memory.current", "3000\n"},
      {"a/b", "memory.swap.current", "100\n"},
      {"a/b", "memory.stat", "anon 1000\nfile 2000\nshmem 500\n"}},
     0,
     8400},
    {"v2 file cache beyond what is used",
     {{"a/b", "memory.max", "10000\n"},
      {"a/b", "memory.current", "3000\n"},
      {"a/b", "memory.stat", "file 4000\n"}},
     0,
     10000},
    {"a figure without a line end", {{"a/b", "memory.max", "2500"}}, 0, 2500},
    {"text that is no number", {{"a/b", "memory.max", "lots\n"}}, 0, no_memory_limit},
    {"a number with more behind it", {{"a/b", "memory.max", "12x\n"}}, 0, no_memory_limit},
    {"a number beyond 64 bits",
     {{"a/b", "memory.max", "18446744073709551616\n"}},
     0,
     no_memory_limit},
    {"an empty file", {{"a/b", "memory.max", ""}}, 0, no_memory_limit},
    {"a FIFO in place of a limit", {{"a/b", "memory.max", "", fifo}}, 0, no_memory_limit},
    {"a directory in place of a limit",
     {{"a/b", "memory.stat", "", directory}, {"a/b", "memory.limit_in_bytes", "", directory}},
     0,
     no_memory_limit},
    {"a device that never ends in place of a limit",
     {{"a/b", "memory.max", "", device}, {"a", "memory.max", "5000\n"}},
     0,
     5000},
    {"a file that cannot be read",
     {{"a/b", "memory.max", "", unreadable}, {"a", "memory.max", "6000\n"}},
     0,
     6000},
    {"a pure v2 host",
     {{"a/b", "memory.max", "1234\n"}, {"a/b", "memory.limit_in_bytes", "100\n"}},
     0,
     1234,
     "0::/a/b\n",
     "26 25 0:23 / @ rw - cgroup2 cgroup2 rw\n"},
    {"a pure v1 host",
     {{"a/b", "memory.max", "100\n"}, {"a/b", "memory.limit_in_bytes", "1234\n"}},
     0,
     1234,
     "4:memory:/a/b\n",
     "36 32 0:33 / @ rw - cgroup cgroup rw,memory\n"},
};

void make_file(const std::string& top, const limit_file& file)
{
    const std::string path = top + "/" + file.directory + "/" + file.name;
    switch (file.kind) {
    case text_file:
        write_file(path, file.content);
        break;
    case fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case directory:
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        break;
    case device:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        break;
    case unreadable:
        // A regular file whose first read fails.
        ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
        break;
    }
}

TEST(MemoryBoundUnitTest, LimitsOfFakeLayouts)
{
    // A FIFO opened to wait for a writer would hang here for good: the
    // alarm ends the test instead.
    alarm(20);
    for (const limit_case& c : limit_cases) {
        SCOPED_TRACE(c.what);
        const fake_layout layout(c.own_cgroups, c.mount_table);
        for (const limit_file& file : c.files)
            make_file(layout.top(), file);
        EXPECT_EQ(layout.limit(c.machine_swap), c.limit);
    }
    alarm(0);
}

// The first mount whose directory exists counts: a bind mount of another
// cgroup's directory, or a mount point that is gone, is passed over.
TEST(MemoryBoundUnitTest, EveryMountIsTriedInTurn)
{
    struct mount_case {
        const char* what;
        const char* mount_table;
        unsigned long long limit;
    };
    const mount_case cases[] = {
        {"another cgroup's directory first",
         "60 32 0:33 /other @/other rw - cgroup cgroup rw,memory\n"
         "36 32 0:33 / @ rw - cgroup cgroup rw,memory\n",
         2000},
        {"a mount point that is gone first",
         "60 32 0:33 / @/gone rw - cgroup cgroup rw,memory\n"
         "36 32 0:33 / @ rw - cgroup cgroup rw,memory\n",
         2000},
        {"a file where the directory should be first",
         "60 32 0:33 /a/b @/plain rw - cgroup cgroup rw,memory\n"
         "36 32 0:33 / @ rw - cgroup cgroup rw,memory\n",
         2000},
        {"a blank in the mount point", "36 32 0:33 / @/x\\040y rw - cgroup cgroup rw,memory\n",
         3000},
    };
    for (const mount_case& c : cases) {
        SCOPED_TRACE(c.what);
        const fake_layout layout("4:memory:/a/b\n", c.mount_table);
        std::filesystem::create_directories(layout.top() + "/other/a/b");
        std::filesystem::create_directories(layout.top() + "/x y/a/b");
        write_file(layout.top() + "/other/a/b/memory.limit_in_bytes", "1000\n");
        write_file(layout.top() + "/a/b/memory.limit_in_bytes", "2000\n");
        write_file(layout.top() + "/x y/a/b/memory.limit_in_bytes", "3000\n");
        write_file(layout.top() + "/plain", "1000\n");
        EXPECT_EQ(layout.limit(0), c.limit);
    }
}

// A hierarchy mounted at / (as in some containers) shows every directory
// up to / itself.
TEST(MemoryBoundUnitTest, HierarchyMountedAtTheRoot)
{
    const fake_layout layout("", "26 25 0:23 / / rw - cgroup2 cgroup2 rw\n");
    write_file(layout.own_cgroups_path(), "0::" + layout.top() + "/a/b\n");
    write_file(layout.top() + "/a/memory.max", "777\n");
    EXPECT_EQ(layout.limit(0), 777u);
}

// A limit file whose path is too long to name is not read under a
// shortened name, and its limit is unknown.
TEST(MemoryBoundUnitTest, OverlongPathLeavesTheLimitUnknown)
{
    const fake_layout layout("0::/a/b\n", "26 25 0:23 / @ rw - cgroup2 cgroup2 rw\n");
    // Just short enough to be named, too long with "/memory.max".
    std::string below;
    const std::size_t length = 4090;
    while (length - (layout.top() + "/a/b" + below).size() - 1 > 255)
        below += "/" + std::string(200, 'd');
    below += "/" + std::string(length - (layout.top() + "/a/b" + below).size() - 1, 'e');
    const std::string directory = layout.top() + "/a/b" + below;
    ASSERT_EQ(directory.size(), length);
    std::filesystem::create_directories(directory);
    // What a path cut at 4096 bytes would name instead.
    write_file(std::string(directory + "/memory.max").substr(0, 4095), "1000\n");
    write_file(layout.own_cgroups_path(), "0::/a/b" + below + "\n");
    write_file(layout.top() + "/a/b/memory.max", "max\n");
    EXPECT_EQ(layout.limit(0), 0u);
}

// The files are read one at a time, so one free descriptor is enough; with
// none the limit cannot be known, and that is never "no limit".
TEST(MemoryBoundUnitTest, OneFreeDescriptorIsEnough)
{
    const fake_layout layout(fake_cgroups, fake_mounts);
    write_file(layout.top() + "/a/memory.limit_in_bytes", "2000\n");
    write_file(layout.top() + "/a/b/memory.max", "1000\n");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    for (const int free_descriptors : {1, 0}) {
        SCOPED_TRACE(testing::Message() << free_descriptors << " free");
        struct rlimit tight = old_limit;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free + free_descriptors);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const unsigned long long limit = layout.limit(0);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
        EXPECT_EQ(limit, free_descriptors == 1 ? 1000u : 0u);
    }
}

// A text far longer than any of the kernel's (a broken set-up) is not
// read, and leaves the limit unknown; one just short enough is read.
TEST(MemoryBoundUnitTest, OverlongTextLeavesTheLimitUnknown)
{
    const fake_layout layout(fake_cgroups, fake_mounts);
    write_file(layout.top() + "/a/memory.max", "2000\n" + std::string(16 * mebibyte - 5, '\n'));
    EXPECT_EQ(layout.limit(0), 2000u);
    write_file(layout.top() + "/a/b/memory.max", "1000\n" + std::string(16 * mebibyte - 4, '\n'));
    EXPECT_EQ(layout.limit(0), 0u);
    // One far longer is not read to its end.
    write_file(layout.top() + "/a/b/memory.max", "1000\n" + std::string(33 * mebibyte, '\n'));
    EXPECT_EQ(layout.limit(0), 0u);
}

// Where every mount of the hierarchy shows the cgroup above its root (a
// cgroup namespace made without a mount of its own), the limit is
// unknown; a mount of the namespace's own shows it.
TEST(MemoryBoundUnitTest, CgroupOutsideItsMountLeavesTheLimitUnknown)
{
    const fake_layout layout("4:memory:/\n",
                             "40 36 0:36 /../.. @/a rw - cgroup cgroup rw,memory\n");
    write_file(layout.top() + "/a/memory.limit_in_bytes", "2000\n");
    EXPECT_EQ(layout.limit(0), 0u);
    write_file(layout.mount_table_path(),
               layout.with_top("40 36 0:36 /../.. @/a rw - cgroup cgroup rw,memory\n"
                               "41 36 0:36 / @/a rw - cgroup cgroup rw,memory\n"));
    EXPECT_EQ(layout.limit(0), 2000u);
}

// ---- The machine and what a run needs ----

TEST(MemoryBoundUnitTest, MachineIsItsMemoryAndSwapTogether)
{
    struct machine_case {
        unsigned long long ram;
        unsigned long long swap;
        unsigned long long unit;
        unsigned long long bound;
    };
    const machine_case cases[] = {
        {24 * 1024 * mebibyte, 0, 1, 24 * 1024 * mebibyte},
        {8 * 1024 * mebibyte, 2 * 1024 * mebibyte, 1, 10 * 1024 * mebibyte},
        // A 32-bit host counts in pages beyond 4 GiB.
        {2097152, 1048576, 4096, 12 * 1024 * mebibyte},
        {~0ull / 2, ~0ull / 2, 4096, no_memory_limit},
        {no_memory_limit, no_memory_limit, 1, no_memory_limit},
    };
    for (const machine_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ram << " + " << c.swap << " units of " << c.unit);
        EXPECT_EQ(memory_bound_of(std::size_t{1} << 20, c.ram, c.swap, c.unit, "/nonexistent",
                                  "/nonexistent"),
                  c.bound);
    }
}

// Buffers that just fit a limit are refused: a run also needs its own
// pages and the buffers' page tables, and on a memory file system the
// file's bookkeeping, which grow with the buffers. Measured peaks above 16
// bytes a sample on tmpfs: 1.8 MiB at 2^24 samples, 5.0 MiB at 2^26, 9.2
// MiB at 2^27; a bound at the peak would let a run through to be killed.
// A need exactly at the bound fits.
TEST(MemoryBoundUnitTest, RunsNeedRoomBesideTheirBuffers)
{
    struct need_case {
        std::size_t samples;
        unsigned buffers;
        unsigned long long bound;
        bool fits;
    };
    const unsigned long long n24 = 1ull << 24;
    const unsigned long long n26 = 1ull << 26;
    const unsigned long long n27 = 1ull << 27;
    // What 2^24 samples need in two buffers: 16 bytes a sample, 1/160 of
    // that and 2 MiB.
    const unsigned long long need24 = 16 * n24 + 16 * n24 / 160 + 2 * mebibyte;
    const need_case cases[] = {
        {n24, 2, 16 * n24, false},
        {n24, 2, 16 * n24 + 1800 * 1024, false},
        {n24, 2, 16 * n24 + 6 * mebibyte, true},
        {n24, 1, 16 * n24, true},
        {n24, 2, need24, true},
        {n24, 2, need24 - 1, false},
        {n26, 2, 16 * n26 + 5 * mebibyte, false},
        {n26, 2, 16 * n26 + 12 * mebibyte, true},
        {n26, 1, 8 * n26 + 1 * mebibyte, false},
        {n27, 2, 16 * n27 + 9468 * 1024, false},
        {0, 2, 0, false},
        {2147483647, 2, no_memory_limit, true},
    };
    for (const need_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.samples << " samples, " << c.buffers << " buffers, bound " << c.bound);
        EXPECT_EQ(machine_can_hold(c.samples, c.buffers, c.bound), c.fits);
    }
}

// Small runs never read the bound, whatever the machine.
TEST(MemoryBoundUnitTest, SmallRunsAreNeverBound)
{
    EXPECT_EQ(memory_bound(65536), no_memory_limit);
    EXPECT_NE(memory_bound(65537), no_memory_limit);
}

} // namespace
