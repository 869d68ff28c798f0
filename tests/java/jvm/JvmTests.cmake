# JUnit 4 tests of the Java class on the real JVM, against libKLXQVApi.so and the stand-in
# service; and the Java example run as a user would run it. Every test here carries the label
# "jvm": a sanitizer build runs its suite with -LE jvm, since the JVM does not run under it.
if(CMAKE_CROSSCOMPILING OR NOT TARGET KLXQVApiJar OR NOT KLXQV_JNI_INCLUDE_DIRS OR NOT Java_JAVA_EXECUTABLE)
  return()
endif()

find_jar(KLXQV_JUNIT4_JAR NAMES junit4 junit PATHS /usr/share/java DOC "JUnit 4 jar")
find_jar(KLXQV_HAMCREST_JAR NAMES hamcrest-core hamcrest PATHS /usr/share/java DOC "Hamcrest jar that JUnit 4 needs")
if(NOT KLXQV_JUNIT4_JAR OR NOT KLXQV_HAMCREST_JAR)
  message(STATUS "JUnit 4 not found (Debian: apt-get install junit4): the JVM tests are not built")
  return()
endif()

# The tests' window on the stand-in's test control, and the compile-time check of the native
# declarations against the header javac generates from the class.
add_library(KLXQVJavaTestControl SHARED
  ${CMAKE_CURRENT_LIST_DIR}/QVTestControlJni.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JniDeclarationsCheck.cpp)
target_include_directories(KLXQVJavaTestControl PRIVATE ${PROJECT_SOURCE_DIR} ${KLXQV_JNI_INCLUDE_DIRS})
target_link_libraries(KLXQVJavaTestControl PRIVATE KLXQVApi QVAPI KLXQVApiJniHeaders)

include(UseJava)
set(CMAKE_JAVA_COMPILE_FLAGS -Xlint:all,-path,-options -Werror)
add_jar(KLXQVApiJvmTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/com/korlex/devicemanagement/quovalis/KLXQVApiTest.java
          ${CMAKE_CURRENT_LIST_DIR}/src/com/korlex/devicemanagement/quovalis/KLXQVApiLocaleTest.java
          ${CMAKE_CURRENT_LIST_DIR}/src/com/korlex/devicemanagement/quovalis/QVTestControl.java
  INCLUDE_JARS KLXQVApiJar ${KLXQV_JUNIT4_JAR} ${KLXQV_HAMCREST_JAR})
get_target_property(klxqv_jvm_tests_jar KLXQVApiJvmTests JAR_FILE)
# Built with the rest, so that ctest finds everything in place.
add_dependencies(KLXQVApiJvmTests KLXQVJavaTestControl KLXQVApi QVAPI)

set(klxqv_library_path "$<TARGET_FILE_DIR:KLXQVApi>:$<TARGET_FILE_DIR:QVAPI>:$<TARGET_FILE_DIR:KLXQVJavaTestControl>")
# One JVM per locale: the W exports convert in the process's locale, which the JVM takes from
# the environment. The store stays in memory: a store file named in the caller's environment
# is not touched. -Xcheck:jni has the JVM check every JNI call of the native methods (a call
# with an exception pending, a string released twice, a bad reference); its reports fail the test.
foreach(klxqv_jvm_case "jvm_tests;KLXQVApiTest;C.UTF-8" "jvm_c_locale_tests;KLXQVApiLocaleTest;C")
  list(GET klxqv_jvm_case 0 klxqv_name)
  list(GET klxqv_jvm_case 1 klxqv_class)
  list(GET klxqv_jvm_case 2 klxqv_locale)
  add_test(NAME klxqv_java_${klxqv_name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Djava.library.path=${klxqv_library_path}
            -cp "${KLXQV_JAR}:${klxqv_jvm_tests_jar}:${KLXQV_JUNIT4_JAR}:${KLXQV_HAMCREST_JAR}"
            org.junit.runner.JUnitCore com.korlex.devicemanagement.quovalis.${klxqv_class})
  set_tests_properties(klxqv_java_${klxqv_name} PROPERTIES LABELS jvm ENVIRONMENT "LC_ALL=${klxqv_locale}"
    ENVIRONMENT_MODIFICATION "QVAPI_STORE=unset:"
    FAIL_REGULAR_EXPRESSION "(WARNING|FATAL ERROR) in native method")
endforeach()

# The Java example, compiled against the jar and run by its own script.
add_test(NAME klxqv_java_example COMMAND bash ${PROJECT_SOURCE_DIR}/examples/java/run.sh ${PROJECT_BINARY_DIR})
set_tests_properties(klxqv_java_example PROPERTIES LABELS jvm ENVIRONMENT "LC_ALL=C.UTF-8")
