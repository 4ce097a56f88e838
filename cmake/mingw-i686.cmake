# Cross build of ZEVRLINK.DLL for 32-bit Windows with mingw-w64.
# The posix thread model is needed by GoogleTest (std::mutex); the library
# itself uses no threads and links its runtime statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZEVR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEVR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEVR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEVR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${ZEVR_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEVR_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${ZEVR_MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ZEVR_MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${ZEVR_MINGW_PREFIX}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${ZEVR_MINGW_PREFIX}-objcopy CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEVR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs that ctest or a build step runs directly go through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
