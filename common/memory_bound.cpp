// SPDX-License-Identifier: MIT
#include "common/memory_bound.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

unsigned long long saturating_sum(unsigned long long a, unsigned long long b)
{
    return a > no_memory_limit - b ? no_memory_limit : a + b;
}

unsigned long long smaller(unsigned long long a, unsigned long long b)
{
    return a < b ? a : b;
}

// Texts longer than this are no file of the kernel's but a broken or
// hostile set-up.
constexpr std::size_t longest_text = std::size_t{16} << 20;

// Failures that leave a limit unknown rather than absent.
bool leaves_unknown(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENAMETOOLONG;
}

} // namespace

// A FIFO, a device or a directory in the place of the file is left at once,
// never waited for or read without end. One file is open at a time, so one
// free descriptor is enough.
char* read_text(const char* path, bool* unknown)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    *unknown = *unknown || (file < 0 && leaves_unknown(errno));
    struct stat status;
    char* text = nullptr;
    std::size_t length = 0;
    ssize_t count = -1; // 0 once the end is read
    if (file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        count = 1;
        for (std::size_t size = 4096; count > 0 && size <= 2 * longest_text; size *= 2) {
            char* larger = static_cast<char*>(std::realloc(text, size + 1));
            if (larger == nullptr)
                break;
            text = larger;
            while (length < size && (count = read(file, text + length, size - length)) > 0)
                length += static_cast<std::size_t>(count);
        }
    }
    if (file >= 0)
        close(file);
    if (count == 0 && length <= longest_text) {
        text[length] = '\0';
        return text;
    }
    *unknown = *unknown || count > 0 || length > longest_text;
    std::free(text);
    return nullptr;
}

namespace {

// True when the comma-separated list, which this takes apart, holds word.
bool list_holds(char* list, const char* word)
{
    while (char* item = strsep(&list, ","))
        if (std::strcmp(item, word) == 0)
            return true;
    return false;
}

// The path of the process in the version's hierarchy (v1's that holds the
// controller), from the lines "id:controllers:path" of /proc/self/cgroup
// (v2's is "0::path"), in memory of its own; nullptr when there is none.
char* own_cgroup_path(cgroup_version version, const char* controller, const char* own_cgroups,
                      bool* unknown)
{
    char* const text = strdup(own_cgroups);
    char* path = nullptr;
    for (char* lines = text; char* line = strsep(&lines, "\n");) {
        const char* id = strsep(&line, ":");
        char* controllers = strsep(&line, ":");
        if (line == nullptr)
            continue;
        const bool wanted = version == cgroup_v2 ? std::strcmp(id, "0") == 0 && *controllers == '\0'
                                                 : list_holds(controllers, controller);
        if (wanted) {
            path = strdup(line);
            *unknown = *unknown || path == nullptr;
            break;
        }
    }
    *unknown = *unknown || text == nullptr;
    std::free(text);
    return path;
}

// Decodes, in place, the kernel's escapes in a field of mountinfo of a
// blank, a tab, a line end and a backslash (\040, \011, \012, \134).
void decode(char* field)
{
    char* out = field;
    for (const char* at = field; *at != '\0'; ++at) {
        if (at[0] == '\\' && std::strspn(at + 1, "01234567") >= 3) {
            *out++ = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + at[3] - '0');
            at += 3;
        } else {
            *out++ = *at;
        }
    }
    *out = '\0';
}

// True when the path climbs with "..": what it names lies above the root
// it is given from.
bool climbs(const char* path)
{
    for (const char* at = std::strstr(path, ".."); at != nullptr; at = std::strstr(at + 1, ".."))
        if ((at == path || at[-1] == '/') && (at[2] == '/' || at[2] == '\0'))
            return true;
    return false;
}

// The root within the hierarchy and the mount point of a line of
// /proc/self/mountinfo, which this takes apart,
//   id parent device root mount-point options [tags...] - type source super-options
// when it mounts the version's hierarchy.
bool hierarchy_mount(cgroup_version version, const char* controller, char* line, char** root,
                     char** mount_point)
{
    for (int skipped = 0; skipped < 3; ++skipped)
        strsep(&line, " ");
    *root = strsep(&line, " ");
    *mount_point = strsep(&line, " ");
    const char* field = nullptr;
    do
        field = strsep(&line, " ");
    while (field != nullptr && std::strcmp(field, "-") != 0);
    const char* type = strsep(&line, " ");
    strsep(&line, " ");  // the source
    if (line == nullptr) // and so type too, when fields run out before it
        return false;
    return version == cgroup_v2 ? std::strcmp(type, "cgroup2") == 0
                                : std::strcmp(type, "cgroup") == 0 && list_holds(line, controller);
}

// Room after a cgroup directory's name for "/" and the longest name of a
// file read there.
constexpr std::size_t name_room = sizeof "/memory.memsw.limit_in_bytes";

// The directory where the mount on a line of mountinfo, which this takes
// apart, shows the cgroup at path; nullptr when it mounts no such
// hierarchy or shows other cgroups only.
char* directory_through(cgroup_version version, const char* controller, const char* path,
                        char* line, cgroup_search* search)
{
    char* root = nullptr;
    char* mount_point = nullptr;
    if (!hierarchy_mount(version, controller, line, &root, &mount_point))
        return nullptr;
    decode(root);
    decode(mount_point);
    if (climbs(root) || climbs(path)) {
        search->outside = true;
        return nullptr;
    }
    // A mount of part of the hierarchy (in a container) shows the cgroups
    // below its root only; one at / would give paths "//".
    const std::size_t root_length = std::strcmp(root, "/") == 0 ? 0 : std::strlen(root);
    const char* rest = path + root_length;
    if (std::strncmp(path, root, root_length) != 0 || (*rest != '/' && *rest != '\0'))
        return nullptr;
    const char* top = std::strcmp(mount_point, "/") == 0 ? "" : mount_point;
    const std::size_t size = std::strlen(top) + std::strlen(rest) + name_room;
    char* directory = static_cast<char*>(std::malloc(size));
    search->unknown = search->unknown || directory == nullptr;
    if (directory != nullptr) {
        std::snprintf(directory, size, "%s%s", top, std::strcmp(rest, "/") == 0 ? "" : rest);
        search->top_length = std::strlen(top);
    }
    return directory;
}

} // namespace

char* next_controller_directory(cgroup_version version, const char* controller,
                                const char* own_cgroups, cgroup_search* search)
{
    char* path = own_cgroup_path(version, controller, own_cgroups, &search->unknown);
    char* directory = nullptr;
    while (path != nullptr && directory == nullptr && !search->unknown && *search->cursor != '\0') {
        const std::size_t length = std::strcspn(search->cursor, "\n");
        char* line = strndup(search->cursor, length);
        search->cursor += length + (search->cursor[length] == '\n' ? 1 : 0);
        search->unknown = search->unknown || line == nullptr;
        if (line != nullptr)
            directory = directory_through(version, controller, path, line, search);
        std::free(line);
    }
    std::free(path);
    return directory;
}

namespace {

// The whole text of the file name in directory, whose memory has room for
// it; the directory's name is as it was afterwards.
char* read_text_in(char* directory, const char* name, bool* unknown)
{
    const std::size_t length = std::strlen(directory);
    std::snprintf(directory + length, name_room, "/%s", name);
    char* text = read_text(directory, unknown);
    directory[length] = '\0';
    return text;
}

// The figure of bytes that text starts with, up to a line end or the
// text's end; otherwise when there is no text or it is none such ("max",
// beyond 64 bits).
unsigned long long figure_of(const char* text, unsigned long long otherwise)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return otherwise;
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    return errno == 0 && (*end == '\n' || *end == '\0') ? bytes : otherwise;
}

unsigned long long read_figure(char* directory, const char* name, unsigned long long otherwise,
                               bool* unknown)
{
    char* text = read_text_in(directory, name, unknown);
    const unsigned long long bytes = figure_of(text, otherwise);
    std::free(text);
    return bytes;
}

// The figure after "key " at the start of a line of a text of lines "key
// value" (memory.stat); otherwise when there is none.
unsigned long long stat_figure(const char* stat, const char* key, unsigned long long otherwise)
{
    const std::size_t key_length = std::strlen(key);
    for (const char* line = stat; line != nullptr; line = std::strchr(line, '\n')) {
        line += *line == '\n';
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ' ')
            return figure_of(line + key_length + 1, otherwise);
    }
    return otherwise;
}

// The room under limit when the cgroup holds usage, of which the kernel
// can take back the file cache but not the shared memory (tmpfs files)
// that memory.stat counts within it.
unsigned long long room_under(unsigned long long limit, unsigned long long usage, const char* stat,
                              const char* cache_key, const char* shared_key)
{
    const unsigned long long cache = stat_figure(stat, cache_key, 0);
    const unsigned long long shared = stat_figure(stat, shared_key, 0);
    const unsigned long long reclaimable = cache > shared ? cache - shared : 0;
    const unsigned long long held = usage > reclaimable ? usage - reclaimable : 0;
    return limit == no_memory_limit ? limit : limit > held ? limit - held : 0;
}

// v1: memory.stat gives the effective limits, the least along the
// hierarchy, even of ancestors a container does not show; memsw counts
// memory and swap together.
unsigned long long v1_room(char* directory, unsigned long long machine_swap, bool* unknown)
{
    char* stat = read_text_in(directory, "memory.stat", unknown);
    const unsigned long long memory =
        smaller(stat_figure(stat, "hierarchical_memory_limit", no_memory_limit),
                read_figure(directory, "memory.limit_in_bytes", no_memory_limit, unknown));
    const unsigned long long memory_and_swap =
        smaller(stat_figure(stat, "hierarchical_memsw_limit", no_memory_limit),
                read_figure(directory, "memory.memsw.limit_in_bytes", no_memory_limit, unknown));
    const unsigned long long usage =
        read_figure(directory, "memory.memsw.usage_in_bytes",
                    read_figure(directory, "memory.usage_in_bytes", 0, unknown), unknown);
    const unsigned long long room =
        room_under(smaller(memory_and_swap, saturating_sum(memory, machine_swap)), usage, stat,
                   "total_cache", "total_shmem");
    std::free(stat);
    return room;
}

// v2 limits memory and swap apart; swap that may be used without limit is
// bounded by the machine's.
unsigned long long v2_room(char* directory, unsigned long long machine_swap, bool* unknown)
{
    const unsigned long long swap =
        smaller(read_figure(directory, "memory.swap.max", no_memory_limit, unknown), machine_swap);
    const unsigned long long limit =
        saturating_sum(read_figure(directory, "memory.max", no_memory_limit, unknown), swap);
    const unsigned long long usage =
        saturating_sum(read_figure(directory, "memory.current", 0, unknown),
                       read_figure(directory, "memory.swap.current", 0, unknown));
    char* stat = read_text_in(directory, "memory.stat", unknown);
    const unsigned long long room = room_under(limit, usage, stat, "file", "shmem");
    std::free(stat);
    return room;
}

// The least room from directory up to its first top_length characters,
// the mount point: above that the mount shows nothing.
unsigned long long room_up_from(cgroup_version version, char* directory, std::size_t top_length,
                                unsigned long long machine_swap, bool* unknown)
{
    unsigned long long room = no_memory_limit;
    for (;;) {
        room = smaller(room,
                       version == cgroup_v1 ? v1_room(directory, machine_swap, unknown)
                                            : v2_room(directory, machine_swap, unknown));
        char* parent = std::strrchr(directory, '/');
        if (parent == nullptr || static_cast<std::size_t>(parent - directory) < top_length)
            return room;
        *parent = '\0';
    }
}

bool is_directory(const char* path, bool* unknown)
{
    struct stat status;
    if (stat(path, &status) == 0)
        return S_ISDIR(status.st_mode);
    *unknown = *unknown || leaves_unknown(errno);
    return false;
}

// The room in the version's cgroup: the first mount that shows its
// directory counts. One that another mount hides, or a bind mount of some
// other cgroup's directory, does not. Where only mounts whose root lies
// below the cgroup show the hierarchy, the room is unknown.
unsigned long long version_room(cgroup_version version, const char* own_cgroups,
                                const char* mount_table, unsigned long long machine_swap,
                                bool* unknown)
{
    cgroup_search search = {mount_table, 0, false, false};
    unsigned long long room = no_memory_limit;
    bool shown = false;
    while (char* directory = next_controller_directory(version, "memory", own_cgroups, &search)) {
        shown = is_directory(directory, &search.unknown);
        if (shown)
            room =
                room_up_from(version, directory, search.top_length, machine_swap, &search.unknown);
        std::free(directory);
        if (shown)
            break;
    }
    *unknown = *unknown || search.unknown || (search.outside && !shown);
    return room;
}

// Buffers this small are never refused: reading the bound costs more than
// such a run, and a limit that could not give 1 MiB more than the program
// holds on starting leaves room to run nothing at all.
constexpr unsigned long long small_run_bytes = 1ull << 20;

} // namespace

unsigned long long memory_bound_of(std::size_t samples, unsigned long long ram,
                                   unsigned long long swap, unsigned long long unit,
                                   const char* own_cgroups_path, const char* mount_table_path)
{
    if (2 * sizeof(double) * static_cast<unsigned long long>(samples) <= small_run_bytes)
        return no_memory_limit;
    const unsigned long long machine_swap =
        swap > no_memory_limit / unit ? no_memory_limit : swap * unit;
    const unsigned long long machine_ram =
        ram > no_memory_limit / unit ? no_memory_limit : ram * unit;
    bool unknown = false;
    char* own_cgroups = read_text(own_cgroups_path, &unknown);
    char* mount_table = own_cgroups == nullptr ? nullptr : read_text(mount_table_path, &unknown);
    unsigned long long room = no_memory_limit;
    if (mount_table != nullptr) {
        // A host may have both: v1's memory controller and v2's tree beside it.
        room = smaller(version_room(cgroup_v1, own_cgroups, mount_table, machine_swap, &unknown),
                       version_room(cgroup_v2, own_cgroups, mount_table, machine_swap, &unknown));
    }
    std::free(own_cgroups);
    std::free(mount_table);
    return unknown ? 0 : smaller(saturating_sum(machine_ram, machine_swap), room);
}

unsigned long long memory_bound(std::size_t samples)
{
    struct sysinfo machine;
    const bool known = sysinfo(&machine) == 0;
    return memory_bound_of(samples, known ? machine.totalram : no_memory_limit,
                           known ? machine.totalswap : no_memory_limit,
                           known ? machine.mem_unit : 1, "/proc/self/cgroup",
                           "/proc/self/mountinfo");
}

namespace {

// What a run holds at its peak beside its buffers, as measured under memory
// cgroups (bench/memory_sweep.sh): page tables of 8 bytes a 4 KiB page, a
// memory file system's tree of the file's pages of about 9 bytes a page,
// together 1/236 of the buffers; the program's own pages, the kernel's for
// the process and the piece being written, about 0.7 MiB. Both are counted
// with room to spare for other kernels and libraries.
constexpr unsigned long long overhead_divisor = 160;
constexpr unsigned long long fixed_overhead = 2ull << 20;

} // namespace

bool machine_can_hold(std::size_t samples, unsigned buffers, unsigned long long bound)
{
    const unsigned long long bytes =
        static_cast<unsigned long long>(samples) * sizeof(double) * buffers;
    return bytes + bytes / overhead_divisor + fixed_overhead <= bound;
}
