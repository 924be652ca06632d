# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, which
# std::thread and std::mutex need):
#   cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DRW_QT=OFF -DRW_BENCH=OFF
# With wine64 installed the tests run through it (ctest uses the emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RW_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++, winpthread) linked in, so the programs run
# without DLLs from the build machine beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package keeps its loader in /usr/lib/wine.
find_program(RW_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(RW_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RW_WINE64})
endif()
