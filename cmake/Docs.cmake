# The API reference: the target `docs` (klxqv_docs inside another project) runs Doxygen over the
# public headers into ${PROJECT_BINARY_DIR}/docs/html. With KLXQV_WERROR every Doxygen warning
# (an undocumented public declaration among them) fails the target.
find_package(Doxygen QUIET)

set(KLXQV_DOXYGEN_INPUT "")
foreach(header IN LISTS KLXQV_PUBLIC_HEADERS)
  string(APPEND KLXQV_DOXYGEN_INPUT " \\\n    ${PROJECT_SOURCE_DIR}/${header}")
endforeach()
string(APPEND KLXQV_DOXYGEN_INPUT " \\\n    ${PROJECT_BINARY_DIR}/include/klxqv/Version.h")
if(KLXQV_WERROR)
  set(KLXQV_DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
else()
  set(KLXQV_DOXYGEN_WARN_AS_ERROR NO)
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${PROJECT_BINARY_DIR}/docs/Doxyfile @ONLY)

if(DOXYGEN_FOUND)
  add_custom_target(klxqv_docs
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/docs
    COMMENT "API reference: ${PROJECT_BINARY_DIR}/docs/html/index.html"
    VERBATIM)
else()
  add_custom_target(klxqv_docs
    COMMAND ${CMAKE_COMMAND} "-DMESSAGE=doxygen not found: apt-get install doxygen, then configure again"
            -P ${PROJECT_SOURCE_DIR}/cmake/Fail.cmake
    VERBATIM)
endif()
if(PROJECT_IS_TOP_LEVEL)
  add_custom_target(docs)
  add_dependencies(docs klxqv_docs)
endif()
