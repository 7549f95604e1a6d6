# Install rules, the exported CMake package OrvoMicroRes and the Debian package.
#   component runtime: microres and microres-gui
#   component devel:   the client-side libraries (support, imagelib, parts,
#                      package, client) with their headers and the CMake package
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MICRORES_INCLUDE_SUBDIR orvomicrores)
set(MICRORES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvoMicroRes)
set(MICRORES_CLIENT_LIBS support imagelib parts package client)

foreach(Lib ${MICRORES_CLIENT_LIBS})
  # Headers are found from the source tree when building, from the installed
  # include folder when used from an installation.
  set_target_properties(${Lib} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
      "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${MICRORES_INCLUDE_SUBDIR}>"
    EXPORT_NAME ${Lib}
    OUTPUT_NAME orvomicrores_${Lib})
endforeach()

install(TARGETS ${MICRORES_CLIENT_LIBS} EXPORT OrvoMicroResTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)
foreach(Subsystem support imagelib parts package client)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${Subsystem}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${MICRORES_INCLUDE_SUBDIR}/${Subsystem}
    COMPONENT devel FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT OrvoMicroResTargets NAMESPACE OrvoMicroRes:: DESTINATION ${MICRORES_CMAKE_DIR} COMPONENT devel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/OrvoMicroResConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OrvoMicroResConfig.cmake INSTALL_DESTINATION ${MICRORES_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrvoMicroResConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrvoMicroResConfig.cmake ${CMAKE_BINARY_DIR}/OrvoMicroResConfigVersion.cmake
  DESTINATION ${MICRORES_CMAKE_DIR} COMPONENT devel)

install(TARGETS microres RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(TARGET microres-gui)
  install(TARGETS microres-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

# The Debian package holds both components; its run-time dependencies come
# from the programs' shared libraries (dpkg-shlibdeps). A target of this
# project is named "package", which include(CPack) reserves, so the CPack
# configuration is written here and read with
#   cpack --config build/CPackDebConfig.cmake
set(MICRORES_DEB_CONFIG ${CMAKE_BINARY_DIR}/CPackDebConfig.cmake)
configure_file(${CMAKE_SOURCE_DIR}/cmake/CPackDebConfig.cmake.in ${MICRORES_DEB_CONFIG} @ONLY)
