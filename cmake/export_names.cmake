# The exported names of the library, ZEVORComm<Name> for each X(Name, ...)
# row of src/exports.h, in the rows' order.
function(zevr_export_names out)
  set(list_header ${PROJECT_SOURCE_DIR}/src/exports.h)
  # Read whole: the rows end in backslashes, which a CMake list would take
  # for escapes of its separators.
  file(READ ${list_header} text)
  string(REGEX MATCHALL "\n[ \t]*X\\([A-Za-z]+," rows "${text}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n[ \t]*X\\(([A-Za-z]+),$" "ZEVORComm\\1" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_header})
  set(${out} ${names} PARENT_SCOPE)
endfunction()
