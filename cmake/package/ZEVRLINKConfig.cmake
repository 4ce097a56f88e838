# ZEVRLINKConfig.cmake - find_package(ZEVRLINK CONFIG) for an installed kit.
#
# Gives the imported target ZEVRLINK::ZEVRLINK: ZEVRLINK.DLL of the consumer's
# processor, the import library of the consumer's toolchain (ZEVRLINK.lib for
# Visual C++ and compilers that stand in for it, libZEVRLINK.dll.a for mingw)
# and the include directory: zevrlink.h, and zevrlink.hpp for C++17 callers. The kit may be moved anywhere: every path is
# found from this file's own place, <prefix>/lib/cmake/ZEVRLINK.
if(TARGET ZEVRLINK::ZEVRLINK)
  return()
endif()

if(NOT WIN32)
  set(ZEVRLINK_FOUND FALSE)
  set(ZEVRLINK_NOT_FOUND_MESSAGE "ZEVRLINK.DLL is a Windows library; this build is not for Windows")
  return()
endif()

get_filename_component(_zevr_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_zevr_arch x64)
else()
  set(_zevr_arch x86)
endif()

if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(_zevr_import_lib "${_zevr_prefix}/lib/${_zevr_arch}/ZEVRLINK.lib")
else()
  set(_zevr_import_lib "${_zevr_prefix}/lib/${_zevr_arch}/libZEVRLINK.dll.a")
endif()
set(_zevr_dll "${_zevr_prefix}/bin/${_zevr_arch}/ZEVRLINK.DLL")

foreach(_zevr_file IN ITEMS "${_zevr_dll}" "${_zevr_import_lib}" "${_zevr_prefix}/include/zevrlink.h"
                             "${_zevr_prefix}/include/zevrlink.hpp")
  if(NOT EXISTS "${_zevr_file}")
    set(ZEVRLINK_FOUND FALSE)
    set(ZEVRLINK_NOT_FOUND_MESSAGE "the ZEVRLINK kit in ${_zevr_prefix} lacks ${_zevr_file} (is the ${_zevr_arch} build installed?)")
    return()
  endif()
endforeach()

add_library(ZEVRLINK::ZEVRLINK SHARED IMPORTED)
set_target_properties(ZEVRLINK::ZEVRLINK PROPERTIES
  IMPORTED_LOCATION "${_zevr_dll}"
  IMPORTED_IMPLIB "${_zevr_import_lib}"
  INTERFACE_INCLUDE_DIRECTORIES "${_zevr_prefix}/include")

# For programs that copy the DLL beside themselves.
set(ZEVRLINK_DLL "${_zevr_dll}")
unset(_zevr_prefix)
unset(_zevr_arch)
unset(_zevr_import_lib)
unset(_zevr_dll)
unset(_zevr_file)
