// SPDX-License-Identifier: MIT
#include "common/memory_bound.hpp"

#include <cstdlib>
#include <cstring>

#include <sys/sysinfo.h>

namespace {

unsigned long long saturating_sum(unsigned long long a, unsigned long long b)
{
    return a > no_memory_limit - b ? no_memory_limit : a + b;
}

unsigned long long smaller(unsigned long long a, unsigned long long b)
{
    return a < b ? a : b;
}

// A figure of bytes from a cgroup file: "max", a missing or unreadable file
// and anything else that is no number mean no limit.
unsigned long long read_limit(const char* directory, const char* name)
{
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/%s", directory, name) >= static_cast<int>(sizeof path))
        return no_memory_limit;
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return no_memory_limit;
    char text[32];
    unsigned long long bytes = no_memory_limit;
    if (std::fgets(text, sizeof text, file) != nullptr && text[0] >= '0' && text[0] <= '9')
        bytes = std::strtoull(text, nullptr, 10);
    std::fclose(file);
    return bytes;
}

// True when the comma-separated list holds the word.
bool list_holds(const char* list, std::size_t length, const char* word)
{
    const std::size_t word_length = std::strlen(word);
    for (const char* item = list; item < list + length;) {
        const char* end = static_cast<const char*>(
            std::memchr(item, ',', static_cast<std::size_t>(list + length - item)));
        if (end == nullptr)
            end = list + length;
        if (static_cast<std::size_t>(end - item) == word_length
            && std::memcmp(item, word, word_length) == 0)
            return true;
        item = end + 1;
    }
    return false;
}

// The cgroup path of this process in the hierarchy, from lines of
// "id:controllers:path"; v2 is the line "0::path".
bool own_cgroup_path(cgroup_version version, std::FILE* own_cgroups, char* path, std::size_t size)
{
    char line[4096];
    while (std::fgets(line, sizeof line, own_cgroups) != nullptr) {
        char* controllers = std::strchr(line, ':');
        char* cgroup = controllers == nullptr ? nullptr : std::strchr(controllers + 1, ':');
        if (cgroup == nullptr)
            continue;
        ++controllers;
        const std::size_t controllers_length = static_cast<std::size_t>(cgroup - controllers);
        const bool wanted = version == cgroup_v2
            ? std::strncmp(line, "0::", 3) == 0
            : list_holds(controllers, controllers_length, "memory");
        if (!wanted)
            continue;
        ++cgroup;
        cgroup[std::strcspn(cgroup, "\n")] = '\0';
        return std::snprintf(path, size, "%s", cgroup) < static_cast<int>(size);
    }
    return false;
}

// The mount point and the root within the hierarchy of the mount that
// shows it, from lines of
// "id parent device root mount-point options [tags] - type source super-options".
bool hierarchy_mount(cgroup_version version, std::FILE* mount_table, char* mount_point, char* root,
                     std::size_t size)
{
    char line[8192];
    while (std::fgets(line, sizeof line, mount_table) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        char* fields[5];
        char* cursor = line;
        std::size_t count = 0;
        for (; count < 5 && cursor != nullptr; ++count) {
            fields[count] = cursor;
            cursor = std::strchr(cursor, ' ');
            if (cursor != nullptr)
                *cursor++ = '\0';
        }
        char* tail = cursor == nullptr ? nullptr : std::strstr(cursor, " - ");
        if (count < 5 || tail == nullptr)
            continue;
        char type[32];
        char options[1024];
        if (std::sscanf(tail, " - %31s %*s %1023s", type, options) != 2)
            continue;
        const bool wanted = version == cgroup_v2 ? std::strcmp(type, "cgroup2") == 0
                                                 : std::strcmp(type, "cgroup") == 0
                && list_holds(options, std::strlen(options), "memory");
        if (!wanted)
            continue;
        return std::snprintf(root, size, "%s", fields[3]) < static_cast<int>(size)
            && std::snprintf(mount_point, size, "%s", fields[4]) < static_cast<int>(size);
    }
    return false;
}

} // namespace

bool memory_cgroup_directory(cgroup_version version, std::FILE* own_cgroups, std::FILE* mount_table,
                             char* directory, std::size_t size, std::size_t* top_length)
{
    char path[4096];
    char mount_point[4096];
    char root[4096];
    if (!own_cgroup_path(version, own_cgroups, path, sizeof path)
        || !hierarchy_mount(version, mount_table, mount_point, root, sizeof root))
        return false;
    // A mount of part of the hierarchy (in a container) shows the cgroups
    // below its root only.
    const std::size_t root_length = std::strcmp(root, "/") == 0 ? 0 : std::strlen(root);
    if (std::strncmp(path, root, root_length) != 0
        || (path[root_length] != '/' && path[root_length] != '\0'))
        return false;
    const char* below_root = path + root_length;
    if (std::strcmp(below_root, "/") == 0)
        below_root = "";
    *top_length = std::strlen(mount_point);
    return std::snprintf(directory, size, "%s%s", mount_point, below_root) < static_cast<int>(size);
}

unsigned long long memory_cgroup_limit(cgroup_version version, char* directory,
                                       std::size_t top_length, unsigned long long machine_swap)
{
    unsigned long long limit = no_memory_limit;
    for (;;) {
        if (version == cgroup_v2) {
            const unsigned long long swap = read_limit(directory, "memory.swap.max");
            limit = smaller(limit,
                            saturating_sum(read_limit(directory, "memory.max"),
                                           smaller(swap, machine_swap)));
        } else {
            // v1 counts memory and swap together in memsw.
            const unsigned long long memory = read_limit(directory, "memory.limit_in_bytes");
            limit = smaller(limit,
                            smaller(read_limit(directory, "memory.memsw.limit_in_bytes"),
                                    saturating_sum(memory, machine_swap)));
        }
        char* parent = std::strrchr(directory, '/');
        if (parent == nullptr || static_cast<std::size_t>(parent - directory) < top_length)
            return limit;
        *parent = '\0';
    }
}

namespace {

// The least of the machine's memory and swap and every memory cgroup's
// limit on this process.
unsigned long long memory_bound()
{
    unsigned long long bound = no_memory_limit;
    unsigned long long machine_swap = no_memory_limit;
    struct sysinfo machine;
    if (sysinfo(&machine) == 0) {
        machine_swap = static_cast<unsigned long long>(machine.totalswap) * machine.mem_unit;
        bound = saturating_sum(static_cast<unsigned long long>(machine.totalram) * machine.mem_unit,
                               machine_swap);
    }
    std::FILE* own_cgroups = std::fopen("/proc/self/cgroup", "re");
    std::FILE* mount_table = std::fopen("/proc/self/mountinfo", "re");
    if (own_cgroups != nullptr && mount_table != nullptr) {
        const cgroup_version versions[] = {cgroup_v1, cgroup_v2};
        for (const cgroup_version version : versions) {
            std::rewind(own_cgroups);
            std::rewind(mount_table);
            char directory[4096];
            std::size_t top_length = 0;
            if (memory_cgroup_directory(version, own_cgroups, mount_table, directory,
                                        sizeof directory, &top_length))
                bound = smaller(bound,
                                memory_cgroup_limit(version, directory, top_length, machine_swap));
        }
    }
    if (own_cgroups != nullptr)
        std::fclose(own_cgroups);
    if (mount_table != nullptr)
        std::fclose(mount_table);
    return bound;
}

// Buffers this small are never refused: reading the bound costs more than
// such a run, and a limit that could not give 1 MiB more than the program
// holds on starting leaves room to run nothing at all.
constexpr unsigned long long small_run_bytes = 1ull << 20;

} // namespace

bool machine_can_hold(std::size_t samples, unsigned buffers)
{
    const unsigned long long bytes = static_cast<unsigned long long>(samples) * sizeof(double);
    if (bytes * buffers <= small_run_bytes)
        return true;
    // Read once a run: both buffers are checked against the same figure.
    static bool known = false;
    static unsigned long long bound = no_memory_limit;
    if (!known) {
        known = true;
        bound = memory_bound();
    }
    return bytes <= bound / buffers;
}
