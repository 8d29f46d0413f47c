// SPDX-License-Identifier: MIT
#include "mksignal/cpu_count.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/memory_bound.hpp"

namespace {

// A figure at *cursor: one digit or more, within 64 bits; *cursor moves
// past it.
bool scan_figure(const char** cursor, unsigned long long* value)
{
    const char* start = *cursor;
    unsigned long long figure = 0;
    for (; **cursor >= '0' && **cursor <= '9'; ++*cursor) {
        const auto digit = static_cast<unsigned long long>(**cursor - '0');
        if (figure > (~0ull - digit) / 10)
            return false;
        figure = figure * 10 + digit;
    }
    *value = figure;
    return *cursor != start;
}

// The kernel ends each of these texts with a line end.
bool at_end(const char* cursor)
{
    return cursor[0] == '\0' || (cursor[0] == '\n' && cursor[1] == '\0');
}

unsigned cpus_of(unsigned long long quota, unsigned long long period)
{
    if (period == 0)
        return 0;
    const unsigned long long whole = quota / period + (quota % period != 0 ? 1 : 0);
    return whole > most_cpus ? most_cpus : static_cast<unsigned>(whole);
}

} // namespace

unsigned cpus_of_quota_v2(const char* cpu_max_text)
{
    const char* cursor = cpu_max_text;
    unsigned long long quota = 0;
    unsigned long long period = 0;
    if (std::strncmp(cursor, "max ", 4) == 0)
        return 0;
    if (!scan_figure(&cursor, &quota) || *cursor++ != ' ' || !scan_figure(&cursor, &period)
        || !at_end(cursor))
        return 0;
    return cpus_of(quota, period);
}

unsigned cpus_of_quota_v1(const char* quota_text, const char* period_text)
{
    unsigned long long quota = 0;
    unsigned long long period = 0;
    if (!scan_figure(&quota_text, &quota) || !at_end(quota_text)
        || !scan_figure(&period_text, &period) || !at_end(period_text))
        return 0;
    return cpus_of(quota, period);
}

namespace {

// Room for a cgroup directory and the name of a file in it; a directory
// deeper than this has no file that could be opened.
constexpr std::size_t longest_path = 4096 + sizeof "/cpu.cfs_period_us";

// The text of the file name in directory, in memory of its own, or nullptr.
char* read_text_in(const char* directory, const char* name)
{
    char path[longest_path];
    const int length = std::snprintf(path, sizeof path, "%s/%s", directory, name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return nullptr;
    bool short_of_resources = false;
    return read_text(path, &short_of_resources);
}

// The quota the directory's own files set, 0 for none.
unsigned directory_quota(cgroup_version version, const char* directory)
{
    unsigned cpus = 0;
    if (version == cgroup_v2) {
        char* cpu_max = read_text_in(directory, "cpu.max");
        if (cpu_max != nullptr)
            cpus = cpus_of_quota_v2(cpu_max);
        std::free(cpu_max);
    } else {
        char* quota = read_text_in(directory, "cpu.cfs_quota_us");
        char* period = quota == nullptr ? nullptr : read_text_in(directory, "cpu.cfs_period_us");
        if (period != nullptr)
            cpus = cpus_of_quota_v1(quota, period);
        std::free(quota);
        std::free(period);
    }
    return cpus;
}

// The smaller of two quotas, 0 standing for none.
unsigned tighter(unsigned a, unsigned b)
{
    return a == 0 || (b != 0 && b < a) ? b : a;
}

// A parent's quota holds for all its children, so the least from the
// directory up to the mount point, its first top_length characters, counts.
unsigned quota_up_from(cgroup_version version, char* directory, std::size_t top_length)
{
    unsigned cpus = 0;
    for (;;) {
        cpus = tighter(cpus, directory_quota(version, directory));
        char* parent = std::strrchr(directory, '/');
        if (parent == nullptr || static_cast<std::size_t>(parent - directory) < top_length)
            return cpus;
        *parent = '\0';
    }
}

bool is_directory(const char* path)
{
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The quota on the version's cgroup, through the first mount that shows
// its directory.
unsigned version_quota(cgroup_version version, const char* own_cgroups, const char* mount_table)
{
    cgroup_search search = {mount_table, 0, false, false};
    while (char* directory = next_controller_directory(version, "cpu", own_cgroups, &search)) {
        const bool shown = is_directory(directory);
        const unsigned cpus = shown ? quota_up_from(version, directory, search.top_length) : 0;
        std::free(directory);
        if (shown)
            return cpus;
    }
    return 0;
}

} // namespace

unsigned cgroup_cpu_quota(const char* own_cgroups_path, const char* mount_table_path)
{
    bool short_of_resources = false;
    char* own_cgroups = read_text(own_cgroups_path, &short_of_resources);
    char* mount_table =
        own_cgroups == nullptr ? nullptr : read_text(mount_table_path, &short_of_resources);
    unsigned cpus = 0;
    if (mount_table != nullptr) {
        // A host may have both: v1's cpu controller and v2's tree beside it.
        cpus = tighter(version_quota(cgroup_v1, own_cgroups, mount_table),
                       version_quota(cgroup_v2, own_cgroups, mount_table));
    }
    std::free(own_cgroups);
    std::free(mount_table);
    return cpus;
}

namespace {

// Masks are sized for the kernel's count of possible CPUs, which can be far
// beyond cpu_set_t's 1024; a mask too small for it is refused with EINVAL.
constexpr std::size_t first_mask_cpus = 1024;
constexpr std::size_t largest_mask_cpus = std::size_t{1} << 22;

} // namespace

unsigned affinity_cpu_count()
{
    for (std::size_t cpus = first_mask_cpus; cpus <= largest_mask_cpus; cpus *= 2) {
        cpu_set_t* mask = CPU_ALLOC(cpus);
        if (mask == nullptr)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, size, mask) == 0;
        const int error = errno;
        const int count = read ? CPU_COUNT_S(size, mask) : 0;
        CPU_FREE(mask);
        if (read)
            return static_cast<unsigned>(count);
        if (error != EINVAL)
            return 0;
    }
    return 0;
}

unsigned usable_cpu_count()
{
    unsigned cpus = affinity_cpu_count();
    if (cpus == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        cpus = online > 0 && online < long{most_cpus} ? static_cast<unsigned>(online) : most_cpus;
        if (online <= 0)
            cpus = 1;
    }
    cpus = tighter(cpus, cgroup_cpu_quota("/proc/self/cgroup", "/proc/self/mountinfo"));
    if (cpus > most_cpus)
        return most_cpus;
    return cpus == 0 ? 1 : cpus;
}
