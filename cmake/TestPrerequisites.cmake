# Whether the test suites can be built: GoogleTest as the host's package, or from Debian's
# sources for a cross-build. Sets KLXQV_HAVE_GOOGLETEST.
#
# Without it the rest of the build goes on (the main job needs no GoogleTest), and the test run
# fails with one test that says what is missing, so that a test command on such a machine never
# passes by running nothing.
if(CMAKE_CROSSCOMPILING)
  set(KLXQV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross-builds")
  if(EXISTS ${KLXQV_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(KLXQV_HAVE_GOOGLETEST TRUE)
  else()
    set(KLXQV_HAVE_GOOGLETEST FALSE)
    set(klxqv_googletest_hint "its sources in ${KLXQV_GOOGLETEST_SOURCE} (apt-get install googletest)")
  endif()
else()
  find_package(GTest QUIET)
  set(KLXQV_HAVE_GOOGLETEST ${GTest_FOUND})
  set(klxqv_googletest_hint "apt-get install googletest libgtest-dev libgmock-dev")
endif()

if(NOT KLXQV_HAVE_GOOGLETEST)
  set(klxqv_missing "GoogleTest was not found when this build was configured: the test suites "
    "are not built. Install it (${klxqv_googletest_hint}) and configure again, "
    "or configure with -DKLXQV_BUILD_TESTS=OFF.")
  string(CONCAT klxqv_missing ${klxqv_missing})
  message(WARNING "${klxqv_missing}")
  add_test(NAME googletest-missing
    COMMAND ${CMAKE_COMMAND} "-DMESSAGE=${klxqv_missing}" -P ${CMAKE_CURRENT_LIST_DIR}/Fail.cmake)
endif()
