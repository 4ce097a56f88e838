# What a Windows build installs besides the DLL, its import libraries, the
# header and zevrlink.exe: the CMake package, the pkg-config file, the
# documentation, the licence and the example; and the release archive of this processor,
# made by cpack from the same install (cpack in the build tree).
include(CMakePackageConfigHelpers)

set(ZEVR_PACKAGE_DIR lib/cmake/ZEVRLINK)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZEVRLINKConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
  ARCH_INDEPENDENT)  # one package for both processors; the config picks the folder
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/ZEVRLINKConfig.cmake
              ${CMAKE_BINARY_DIR}/ZEVRLINKConfigVersion.cmake
        DESTINATION ${ZEVR_PACKAGE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/package/zevrlink.pc.in
  ${CMAKE_BINARY_DIR}/zevrlink.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zevrlink.pc DESTINATION lib/${ZEVR_ARCH}/pkgconfig)

set(ZEVR_DOC_DIR share/doc/ZEVRLINK)
# The kit's README is its own (docs/kit/README.md), not the developers'.
install(FILES ${PROJECT_SOURCE_DIR}/docs/kit/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/docs/cli.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${ZEVR_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ZEVR_DOC_DIR}/examples)
if(ZEVR_DOCS_HTML)
  install(DIRECTORY ${ZEVR_DOCS_HTML}/ DESTINATION ${ZEVR_DOC_DIR}/api)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ZEVRLINK)
set(CPACK_PACKAGE_VENDOR ${ZEVR_COPYRIGHT_HOLDER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZEVRLINK.DLL, its import libraries, header and tool (${ZEVR_ARCH})")
set(CPACK_PACKAGE_FILE_NAME ZEVRLINK-${PROJECT_VERSION}-${ZEVR_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)  # already stripped, with their debug links
include(CPack)
