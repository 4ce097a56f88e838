# zevr_split_debug_info(target): after each link, move the image's debug
# information into <image>.debug beside it and leave a debug link behind, so
# the shipped image is small and a debugger still finds the symbols.
function(zevr_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "no objcopy for the debug information of ${target}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Debug information of ${target} into $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
