# IBM Z Linux: big-endian, so every byte-order assumption of the program is tested on it.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAMBRIX_TRIPLET s390x-linux-gnu)
set(TAMBRIX_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
