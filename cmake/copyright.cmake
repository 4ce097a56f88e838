# The copyright is written once, in LICENSE; the version resources repeat it.
# Gives the build ZEVR_COPYRIGHT (the line, e.g. "Copyright (c) 2027 The
# ZEVRLINK authors") and ZEVR_COPYRIGHT_HOLDER (the name after the year).
function(zevr_read_copyright licence)
  file(STRINGS ${licence} line REGEX "^Copyright ")
  if(NOT line MATCHES "^Copyright \\(c\\) [0-9]+ (.+)$")
    message(FATAL_ERROR "${licence} has no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  set(ZEVR_COPYRIGHT "${line}" PARENT_SCOPE)
  set(ZEVR_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence})
endfunction()
