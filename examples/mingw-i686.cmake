# A cross toolchain for 32-bit Windows programs with mingw-w64 on Linux:
#   cmake -S . -B build --toolchain mingw-i686.cmake -DZEVRLINK_DIR="$KIT/lib/cmake/ZEVRLINK"
# Packages, libraries and headers come from the mingw-w64 sysroot only, so the
# kit is named by ZEVRLINK_DIR (CMAKE_PREFIX_PATH would be looked for in the sysroot).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
