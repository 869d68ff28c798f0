# Installation: the two shared libraries and the static toolkit, the tool, the jar, the public
# headers below include/klxqv/ (klxqv/Version.h beside them), the CMake package
# (KLXQVApiConfig.cmake exporting KLXQVApi::KLXQVApi, KLXQVApi::xml and KLXQVApi::QVAPI) and
# the pkg-config files klxqvapi.pc and klxqvxml.pc. Everything is relocatable: the package
# files find the prefix from where they lie, and the binaries find their libraries through
# RUNPATHs relative to themselves.
include(CMakePackageConfigHelpers)

set(KLXQV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KLXQVApi)

set_target_properties(klxqvxml PROPERTIES EXPORT_NAME xml)
if(NOT WIN32)
  # libKLXQVApi finds libQVAPI beside it, also when a JVM loads it from java.library.path;
  # klxqv finds both in the library folder.
  file(RELATIVE_PATH klxqv_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(KLXQVApi PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET klxqv)
    set_target_properties(klxqv PROPERTIES INSTALL_RPATH "$ORIGIN/${klxqv_bin_to_lib}")
  endif()
endif()

install(TARGETS klxqvxml KLXQVApi QVAPI EXPORT KLXQVApiTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
if(TARGET klxqv)
  install(TARGETS klxqv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
if(TARGET KLXQVApiJar)
  include(UseJava)
  install_jar(KLXQVApiJar DESTINATION ${CMAKE_INSTALL_DATADIR}/java COMPONENT Runtime)
endif()

# Each header keeps its path: include/klxqv/xml/tree/XmlCursor.h.
foreach(header IN LISTS KLXQV_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/klxqv/${folder}
          COMPONENT Development)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/klxqv/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/klxqv
        COMPONENT Development)

# The CMake package.
install(EXPORT KLXQVApiTargets NAMESPACE KLXQVApi:: DESTINATION ${KLXQV_PACKAGE_DIR} COMPONENT Development)
set(KLXQV_JAR_DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KLXQVApiConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KLXQVApiConfig.cmake
  INSTALL_DESTINATION ${KLXQV_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR KLXQV_JAR_DESTINATION)
# A consumer of another major version, or of another pointer size, does not take this one.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KLXQVApiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KLXQVApiConfig.cmake
              ${PROJECT_BINARY_DIR}/package/KLXQVApiConfigVersion.cmake
        DESTINATION ${KLXQV_PACKAGE_DIR} COMPONENT Development)

# The pkg-config files: the prefix is taken from where the file lies (${pcfiledir}), unless an
# install folder was given as an absolute path.
set(klxqv_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KLXQV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(KLXQV_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(KLXQV_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH klxqv_pc_up /prefix/${klxqv_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" klxqv_pc_up "${klxqv_pc_up}")
  set(KLXQV_PC_PREFIX "\${pcfiledir}/${klxqv_pc_up}")
  set(KLXQV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(KLXQV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(pc klxqvapi klxqvxml)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${klxqv_pc_dir} COMPONENT Development)
endforeach()
