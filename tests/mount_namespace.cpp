// SPDX-License-Identifier: MIT
#include "mount_namespace.hpp"

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace {

mount_namespace make_private_mount_namespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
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
    static const mount_namespace made = make_private_mount_namespace();
    return made;
}
