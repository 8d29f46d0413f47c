// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct mount_namespace {
    bool made;
    std::string reason; // why not, where made is false
};

// Mounts made from now on are this test process's own and vanish with it,
// where made is true. Not where that is not permitted (not root), nor in a
// chroot, whose / is no mount point that could be kept from the host's.
const mount_namespace& private_mount_namespace();
