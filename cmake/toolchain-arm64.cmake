# 64-bit ARM Linux (Raspberry Pi class boards), little-endian.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAMBRIX_TRIPLET aarch64-linux-gnu)
set(TAMBRIX_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
