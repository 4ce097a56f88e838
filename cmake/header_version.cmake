# The version is written once, in include/zevrlink.h; project() repeats it for
# CMake. Stop the configure when the two disagree, and give the build the
# header's spelling of it (ZEVR_VERSION_STRING, e.g. "1.40.00 (222)").
function(zevr_check_header_version header)
  foreach(part MAJOR MINOR PATCH BUILD)
    file(STRINGS ${header} line REGEX "^#define ZEVR_VERSION_${part} ")
    string(REGEX REPLACE "^#define ZEVR_VERSION_${part} +([0-9]+).*" "\\1" value "${line}")
    list(APPEND header_version ${value})
  endforeach()
  list(JOIN header_version . header_version)
  if(NOT header_version VERSION_EQUAL PROJECT_VERSION)
    message(FATAL_ERROR "zevrlink.h says version ${header_version}, project() says ${PROJECT_VERSION}")
  endif()
  file(STRINGS ${header} line REGEX "^#define ZEVR_VERSION_STRING ")
  string(REGEX REPLACE "^#define ZEVR_VERSION_STRING +\"([^\"]*)\".*" "\\1" text "${line}")
  set(ZEVR_VERSION_STRING "${text}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()
