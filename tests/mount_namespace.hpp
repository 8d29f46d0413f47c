// SPDX-License-Identifier: MIT
#pragma once

// Mounts made from now on are this test process's own and vanish with it.
// False where that is not permitted (not root).
bool private_mount_namespace();
