# SPDX-License-Identifier: MIT
# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(cross_qemu s390x)
# The sine and cosine family of this host's C library (fma or no-fma),
# which tests/cross_check.sh forces on the native reference.
set(cross_sine_family fma)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
