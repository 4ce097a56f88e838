# Cross build of ZEVRLINK.DLL for 64-bit Windows with mingw-w64: the same
# sources as the 32-bit build (cmake/mingw-i686.cmake), one calling convention.
# The posix thread model is needed by GoogleTest (std::mutex); the library
# itself uses no threads and links its runtime statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(ZEVR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEVR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEVR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEVR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZEVR_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEVR_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${ZEVR_MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ZEVR_MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${ZEVR_MINGW_PREFIX}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${ZEVR_MINGW_PREFIX}-objcopy CACHE FILEPATH "")

# The test driver stays a 32-bit kernel image, run by Wine's 32-bit driver
# host; 64-bit programs open its devices by name like 32-bit ones.
set(ZEVRSIM_DRIVER_CC i686-w64-mingw32-gcc CACHE FILEPATH "mingw C compiler for the kernel driver")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEVR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs that ctest or a build step runs directly go through Wine;
# the wine of a default (64-bit) prefix runs 64-bit programs as well.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
