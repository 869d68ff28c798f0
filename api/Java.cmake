# The Java native methods of com.korlex.devicemanagement.quovalis.KLXQVApi, compiled into the
# shared library against the JDK's own jni.h.
if(KLXQV_BUILD_JAVA)
  include(${PROJECT_SOURCE_DIR}/java/Jdk.cmake)
  if(KLXQV_JNI_INCLUDE_DIRS)
    set(klxqv_java_sources ${CMAKE_CURRENT_SOURCE_DIR}/JavaBindings.cpp ${CMAKE_CURRENT_SOURCE_DIR}/JavaStringHolder.cpp)
    target_sources(KLXQVApi PRIVATE ${klxqv_java_sources})
    set_source_files_properties(${klxqv_java_sources} TARGET_DIRECTORY KLXQVApi
      PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-rtti")
    target_include_directories(KLXQVApi PRIVATE ${KLXQV_JNI_INCLUDE_DIRS})
  else()
    message(STATUS "JDK headers not found: libKLXQVApi is built without the Java native methods")
  endif()
endif()
