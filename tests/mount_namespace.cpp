// SPDX-License-Identifier: MIT
#include "mount_namespace.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.hpp"

namespace {

// The order matters: changing propagation before unshare would alter the namespace shared with the
// host. If only the second step fails, the process stays in its new namespace although made is
// false.
mount_namespace make_private_mount_namespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        // Saved at once, because building the message may overwrite errno.
        const int error = errno;
        return {false,
                std::string("no mount namespace of its own here: unshare: ") + std::strerror(error)
                    + (error == EPERM ? " (needs root)" : "")};
    }
    // Without this, mounts in the new namespace still reach the host's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        const int error = errno;
        if (error == EINVAL)
            return {false, "mounts here cannot be kept private: / is no mount point (a chroot)"};
        return {false, std::string("mounts here cannot be kept private: ") + std::strerror(error)};
    }
    return {true, ""};
}

} // namespace

const mount_namespace& private_mount_namespace()
{
    // Initialised on the first call only, so unshare runs once per process and later callers get
    // the same result, a failure included.
    static const mount_namespace made = make_private_mount_namespace();
    return made;
}

fat_mount mount_fat(const std::string& image, const std::string& point, std::string* reason)
{
    if (!private_mount_namespace().made) {
        *reason = private_mount_namespace().reason;
        return fat_unavailable;
    }
    if (access("/usr/sbin/mkfs.vfat", X_OK) != 0 || access("/usr/bin/fusefat", X_OK) != 0) {
        *reason = "needs mkfs.vfat and fusefat";
        return fat_unavailable;
    }
    if (std::getenv("MKSIGNAL_TEST_LAUNCHER") != nullptr) {
        *reason = "mkfs.vfat and fusefat are the host's: the emulator cannot start them";
        return fat_unavailable;
    }
    const int file = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // 16 << 20 is 16,777,216 bytes; ftruncate sets that length without writing data.
    const bool sized = file >= 0 && ftruncate(file, off_t{16} << 20) == 0;
    // The order of the tests counts: close is skipped for a failed open, yet still runs when
    // sizing failed. mkdir also fails if point already exists, so each call needs a fresh path.
    if (file < 0 || close(file) != 0 || !sized || mkdir(point.c_str(), 0755) != 0
        || run_program("/usr/sbin/mkfs.vfat", {image}, {}).status != 0)
        return fat_image_failed;
    // On failure here the image and the folder stay behind.
    if (run_program("/usr/bin/fusefat", {"-o", "rw+", image, point}, {}).status != 0) {
        *reason = "no FUSE mount here";
        return fat_unavailable;
    }
    return fat_mounted;
}
