# Install rules: `cmake --install BUILD [--prefix P]`, with DESTDIR to stage a unit's root.
include(CMakePackageConfigHelpers)

install(TARGETS updater get_key_value RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quor EXPORT quorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quor_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/quor DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

# pkg-config: written when installing, so the file names the prefix given to `cmake --install`
# rather than the one of the configure step.
install(CODE "
  set(QUOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QUOR_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QUOR_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/quor.pc.in\" \"${PROJECT_BINARY_DIR}/quor.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/quor.pc\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
")

set(QUOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quor)
install(EXPORT quorTargets NAMESPACE quor:: DESTINATION ${QUOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quorConfig.cmake INSTALL_DESTINATION ${QUOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorConfig.cmake ${PROJECT_BINARY_DIR}/quorConfigVersion.cmake
  DESTINATION ${QUOR_CMAKE_DIR})
