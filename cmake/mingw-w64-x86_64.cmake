# Cross-builds the Windows console program with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The posix thread model gives the full C++ thread library; everything, winpthreads too, is
# linked in statically, so tambrix.exe runs with no DLL beside it but the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and test discovery run the programs under wine; a prefix of its own keeps the user's
# ~/.wine out of it.
find_program(TAMBRIX_WINE NAMES wine wine64)
if(TAMBRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMBRIX_WINE})
endif()
