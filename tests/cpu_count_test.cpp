// SPDX-License-Identifier: MIT
#include "mksignal/cpu_count.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "memory_cgroup.hpp"
#include "scratch_directory.hpp"

namespace {

// ---- The CPUs of a quota's texts ----

struct v2_case {
    const char* cpu_max;
    unsigned cpus;
};

const v2_case v2_cases[] = {
    {"max 100000\n", 0},
    {"50000 100000\n", 1},
    {"100000 100000\n", 1},
    {"150000 100000\n", 2},
    {"250001 100000\n", 3},
    {"100000 100000", 1},
    {"1000 1000000\n", 1},
    {"200000000 1000\n", most_cpus},
    {"18446744073709551615 1\n", most_cpus},
    // Texts that hold no quota.
    {"0 100000\n", 0},
    {"50000 0\n", 0},
    {"", 0},
    {"max\n", 0},
    {"\n", 0},
    {"50000\n", 0},
    {"50000  100000\n", 0},
    {"-50000 100000\n", 0},
    {"50000 100000 7\n", 0},
    {"50000 100000\n\n", 0},
    {"18446744073709551616 1\n", 0},
};

TEST(CpuCountTest, QuotaOfCpuMax)
{
    for (const v2_case& c : v2_cases) {
        SCOPED_TRACE(c.cpu_max);
        EXPECT_EQ(cpus_of_quota_v2(c.cpu_max), c.cpus);
    }
}

struct v1_case {
    const char* quota;
    const char* period;
    unsigned cpus;
};

const v1_case v1_cases[] = {
    {"-1\n", "100000\n", 0},     {"50000\n", "100000\n", 1},  {"150000\n", "100000\n", 2},
    {"250001\n", "100000\n", 3}, {"250000", "100000", 3},     {"5000000000\n", "1000\n", most_cpus},
    {"50000\n", "0\n", 0},       {"50000\n", "-1\n", 0},      {"-2\n", "100000\n", 0},
    {"abc\n", "100000\n", 0},    {"50000\n", "\n", 0},        {"", "100000\n", 0},
    {"50000 \n", "100000\n", 0}, {"50000\n", "100000 \n", 0},
};

TEST(CpuCountTest, QuotaOfCfsFiles)
{
    for (const v1_case& c : v1_cases) {
        SCOPED_TRACE(std::string(c.quota) + " / " + c.period);
        EXPECT_EQ(cpus_of_quota_v1(c.quota, c.period), c.cpus);
    }
}

// ---- The quota of a fake cgroup layout ----

// A fake /proc/self/cgroup and /proc/self/mountinfo beside fake trees of
// both versions: v1's cpu and memory hierarchies and v2's, each holding the
// cgroup /a/b, with the mount points below a top that holds files of its
// own, which no walk may read.
struct quota_file {
    const char* path; // below the top
    const char* content;
};

struct layout_case {
    const char* what;
    std::vector<quota_file> files;
    unsigned cpus;
    const char* own_cgroups = "4:memory:/a/b\n3:cpu,cpuacct:/a/b\n0::/a/b\n";
};

// Before each hierarchy's mount that shows the cgroup stands one that does
// not: v2's has no such directory, v1's a file in its place.
const char layout_mounts[] = "27 25 0:24 / @/hidden rw - cgroup2 cgroup2 rw\n"
                             "38 32 0:35 / @/cpufile rw - cgroup cgroup rw,cpu,cpuacct\n"
                             "36 32 0:33 / @/memory rw - cgroup cgroup rw,memory\n"
                             "37 32 0:34 / @/cpu rw - cgroup cgroup rw,cpu,cpuacct\n"
                             "26 25 0:23 / @/unified rw - cgroup2 cgroup2 rw\n";

const layout_case layout_cases[] = {
    {"nothing set", {}, 0},
    {"v2 on the cgroup", {{"unified/a/b/cpu.max", "150000 100000\n"}}, 2},
    {"v2 a parent's quota holds",
     {{"unified/a/cpu.max", "250001 100000\n"}, {"unified/a/b/cpu.max", "max 100000\n"}},
     3},
    {"v2 the least along the path",
     {{"unified/cpu.max", "400000 100000\n"},
      {"unified/a/cpu.max", "250000 100000\n"},
      {"unified/a/b/cpu.max", "100000 100000\n"}},
     1},
    {"nothing above the mount point is read",
     {{"cpu.max", "50000 100000\n"},
      {"cpu.cfs_quota_us", "50000\n"},
      {"cpu.cfs_period_us", "100000\n"},
      {"unified/a/cpu.max", "250000 100000\n"}},
     3},
    {"v1 on the cgroup",
     {{"cpu/a/b/cpu.cfs_quota_us", "150000\n"}, {"cpu/a/b/cpu.cfs_period_us", "100000\n"}},
     2},
    {"v1 a parent's quota holds",
     {{"cpu/a/cpu.cfs_quota_us", "250001\n"},
      {"cpu/a/cpu.cfs_period_us", "100000\n"},
      {"cpu/a/b/cpu.cfs_quota_us", "-1\n"},
      {"cpu/a/b/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1 only the cpu controller's hierarchy",
     {{"memory/a/b/cpu.cfs_quota_us", "50000\n"}, {"memory/a/b/cpu.cfs_period_us", "100000\n"}},
     0},
    {"v1 a quota without its period", {{"cpu/a/b/cpu.cfs_quota_us", "50000\n"}}, 0},
    {"v1 and v2 beside each other, the least",
     {{"cpu/a/b/cpu.cfs_quota_us", "350000\n"},
      {"cpu/a/b/cpu.cfs_period_us", "100000\n"},
      {"unified/a/b/cpu.max", "150000 100000\n"}},
     2},
    {"v1 cgroup of another path than v2's",
     {{"cpu/c/cpu.cfs_quota_us", "150000\n"},
      {"cpu/c/cpu.cfs_period_us", "100000\n"},
      {"unified/a/b/cpu.max", "450000 100000\n"}},
     2,
     "3:cpu,cpuacct:/c\n0::/a/b\n"},
    {"a cgroup outside the mount's part of the tree",
     {{"unified/cpu.max", "50000 100000\n"}},
     0,
     "0::/../x\n"},
};

TEST(CpuCountTest, QuotaOfFakeCgroupLayouts)
{
    for (const layout_case& c : layout_cases) {
        SCOPED_TRACE(c.what);
        scratch_directory scratch;
        const std::string top = scratch.path("cg");
        for (const char* tree : {"/memory/a/b", "/cpu/a/b", "/cpu/c", "/unified/a/b"})
            std::filesystem::create_directories(top + tree);
        std::filesystem::create_directories(top + "/hidden");
        std::filesystem::create_directories(top + "/cpufile/a");
        ASSERT_TRUE(write_file(top + "/cpufile/a/b", ""));
        std::string mounts = layout_mounts;
        for (std::size_t at = mounts.find('@'); at != std::string::npos; at = mounts.find('@', at))
            mounts.replace(at, 1, top);
        ASSERT_TRUE(write_file(scratch.path("cgroup"), c.own_cgroups));
        ASSERT_TRUE(write_file(scratch.path("mountinfo"), mounts));
        for (const quota_file& file : c.files)
            ASSERT_TRUE(write_file(top + "/" + file.path, file.content));
        EXPECT_EQ(cgroup_cpu_quota(scratch.path("cgroup").c_str(),
                                   scratch.path("mountinfo").c_str()),
                  c.cpus);
    }
}

TEST(CpuCountTest, MissingProcTextsSetNoQuota)
{
    EXPECT_EQ(cgroup_cpu_quota("/nonexistent/cgroup", "/proc/self/mountinfo"), 0u);
    EXPECT_EQ(cgroup_cpu_quota("/proc/self/cgroup", "/nonexistent/mountinfo"), 0u);
}

// ---- From outside: taskset and a cgroup's quota ----

// The CPUs of this process's affinity mask, in order.
std::vector<int> own_cpus()
{
    std::vector<int> cpus;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask))
                cpus.push_back(static_cast<int>(cpu));
    return cpus;
}

std::string probe_count(const std::vector<std::string>& taskset_cpus, const std::string& cgroup)
{
    run_options options;
    options.cgroup = cgroup;
    const run_result run = taskset_cpus.empty()
        ? run_program(CPU_COUNT_PROBE_PATH, {}, options)
        : run_program("taskset", {"-c", taskset_cpus[0], CPU_COUNT_PROBE_PATH}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

bool taskset_runs()
{
    return run_program("taskset", {"-c", "0", "true"}, {}).status == 0;
}

TEST(CpuCountTest, AffinityFromOutside)
{
    const std::vector<int> cpus = own_cpus();
    if (cpus.size() < 3)
        GTEST_SKIP() << "needs 3 CPUs in this process's affinity mask";
    if (!taskset_runs())
        GTEST_SKIP() << "taskset cannot run here";
    if (usable_cpu_count() < 3)
        GTEST_SKIP() << "this process's cgroup quota gives fewer than 3 CPUs";
    const std::string first = std::to_string(cpus[0]);
    const std::string two = first + "," + std::to_string(cpus[1]);
    const std::string three = two + "," + std::to_string(cpus[2]);
    EXPECT_EQ(probe_count({first}, ""), "1\n");
    EXPECT_EQ(probe_count({two}, ""), "2\n");
    EXPECT_EQ(probe_count({three}, ""), "3\n");
    EXPECT_EQ(probe_count({}, ""), std::to_string(usable_cpu_count()) + "\n");
}

// A kernel built for more CPUs than a first mask holds refuses it with
// EINVAL, and the mask grows until it fits, up to 2^22 CPUs; a kernel
// that refuses the call otherwise leaves the CPUs online, within the quota.
TEST(CpuCountTest, AffinityMaskRefusedOrTooSmall)
{
    const std::vector<int> cpus = own_cpus();
    if (cpus.empty() || !taskset_runs())
        GTEST_SKIP() << "taskset cannot run here";
    const unsigned quota = cgroup_cpu_quota("/proc/self/cgroup", "/proc/self/mountinfo");
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(online, 0);
    const unsigned fallback =
        quota != 0 && quota < static_cast<unsigned>(online) ? quota : static_cast<unsigned>(online);
    const std::string first = std::to_string(cpus[0]);
    const struct {
        const char* bytes;
        const char* error;
        std::string shown;
    } cases[] = {
        {"1024", "22", "1 1\n"},
        {"524288", "22", "1 1\n"},
        {"524289", "22", "0 " + std::to_string(fallback) + "\n"},
        {"1024", "1", "0 " + std::to_string(fallback) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " bytes, errno " + c.error);
        const run_result run =
            run_program("taskset", {"-c", first, CPU_COUNT_PROBE_PATH, c.bytes, c.error}, {});
        if (run.status == 3)
            GTEST_SKIP() << "no seccomp filter can be set here";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.shown);
    }
}

// Children of this process's own CPU cgroup (v1 or v2), removed when the
// object goes; directory is empty where none can be made.
struct cpu_cgroups {
    cpu_cgroups()
    {
        const std::string name = "/mksignal_cpu_test_" + std::to_string(getpid());
        const std::string v1 = "/sys/fs/cgroup/cpu" + own_cgroup_path("cpu");
        const std::string v2 = "/sys/fs/cgroup" + own_cgroup_path("");
        if (file_exists(v1 + "/cpu.cfs_quota_us") && mkdir((v1 + name).c_str(), 0755) == 0) {
            directory = v1 + name;
            version = 1;
        } else if (file_exists(v2 + "/cgroup.controllers")
                   && mkdir((v2 + name).c_str(), 0755) == 0) {
            directory = v2 + name;
            version = 2;
            if (!file_exists(directory + "/cpu.max")) {
                rmdir(directory.c_str());
                directory.clear();
            }
        }
    }
    ~cpu_cgroups()
    {
        for (auto made = children.rbegin(); made != children.rend(); ++made)
            rmdir(made->c_str());
        if (!directory.empty())
            rmdir(directory.c_str());
    }
    cpu_cgroups(const cpu_cgroups&) = delete;
    cpu_cgroups& operator=(const cpu_cgroups&) = delete;

    // Sets the quota of the cgroup at path, "" for none.
    bool set_quota(const std::string& path, const std::string& quota, const std::string& period)
    {
        if (version == 2)
            return write_file(path + "/cpu.max", (quota.empty() ? "max" : quota) + " " + period);
        return write_file(path + "/cpu.cfs_period_us", period)
            && write_file(path + "/cpu.cfs_quota_us", quota.empty() ? "-1" : quota);
    }
    std::string child(const std::string& name)
    {
        const std::string path = directory + "/" + name;
        if (mkdir(path.c_str(), 0755) != 0)
            return "";
        children.push_back(path);
        return path;
    }

    std::string directory;
    int version = 0;
    std::vector<std::string> children;
};

TEST(CpuCountTest, CgroupQuotaFromOutside)
{
    if (own_cpus().size() < 4 || usable_cpu_count() < 4)
        GTEST_SKIP() << "needs 4 usable CPUs";
    cpu_cgroups cgroups;
    if (cgroups.directory.empty())
        GTEST_SKIP() << "no CPU cgroup of this process could be given a child (needs root and a "
                        "cpu controller)";
    ASSERT_TRUE(cgroups.set_quota(cgroups.directory, "150000", "100000"));
    EXPECT_EQ(probe_count({}, cgroups.directory), "2\n");

    // A child without a quota of its own is bound by its parent's.
    ASSERT_TRUE(cgroups.set_quota(cgroups.directory, "250001", "100000"));
    const std::string child = cgroups.child("inner");
    ASSERT_FALSE(child.empty());
    ASSERT_TRUE(cgroups.set_quota(child, "", "100000"));
    EXPECT_EQ(probe_count({}, child), "3\n");

    // The affinity mask and the quota: the smaller counts.
    if (taskset_runs()) {
        const std::vector<int> cpus = own_cpus();
        EXPECT_EQ(probe_count({std::to_string(cpus[0]) + "," + std::to_string(cpus[1])}, child),
                  "2\n");
    }
}

} // namespace
