# Shared by the cross toolchain files: Debian's cross compiler for TAMBRIX_TRIPLET, the target's
# libraries from Debian multiarch (/usr/lib/<triplet>, where libgtest-dev:<arch> puts them; the
# build machine's own are under another triplet and never found), and every test program run
# under qemu's user-mode emulator with the cross C library as its root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TAMBRIX_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAMBRIX_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${TAMBRIX_QEMU};-L;/usr/${TAMBRIX_TRIPLET})
# The target's shared libraries that are unpacked, not installed (scripts/build-deps.sh), are
# found through the emulated program's own library path, never the build machine's.
if(TAMBRIX_CROSS_LIBRARY_PATH)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${TAMBRIX_CROSS_LIBRARY_PATH})
endif()
