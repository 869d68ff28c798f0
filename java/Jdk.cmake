# Finds the JDK once for the Java parts of the build: javac/jar (find_package(Java)) and the JNI
# headers (find_package(JNI)). Without JAVA_HOME, the JDK of the javac on the PATH is used, so a
# JDK without the distribution's default-java link is still found.
# Sets KLXQV_JNI_INCLUDE_DIRS (empty when the headers are missing).
if(NOT DEFINED KLXQV_JNI_INCLUDE_DIRS)
  find_package(Java 1.8 QUIET COMPONENTS Development)
  if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME} AND Java_JAVAC_EXECUTABLE)
    get_filename_component(klxqv_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
    get_filename_component(klxqv_jdk_bin "${klxqv_javac}" DIRECTORY)
    get_filename_component(JAVA_HOME "${klxqv_jdk_bin}" DIRECTORY)
  endif()
  find_package(JNI QUIET)
  if(JAVA_INCLUDE_PATH AND JAVA_INCLUDE_PATH2)
    set(KLXQV_JNI_INCLUDE_DIRS ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  else()
    set(KLXQV_JNI_INCLUDE_DIRS "")
  endif()
endif()
