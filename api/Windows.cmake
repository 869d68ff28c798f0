# The Windows form of the library: KLXQVApi.dll, its export table fixed by KLXQVApi.def, its
# entry point, importing QVAPI.dll. Built with mingw-w64 (see cmake/toolchain-mingw-i686.cmake).
if(WIN32)
  # The Java native methods are exported only when they were compiled in (api/Java.cmake): a
  # build without them links against the same table less its JNI lines.
  get_target_property(klxqv_api_sources KLXQVApi SOURCES)
  list(FILTER klxqv_api_sources INCLUDE REGEX "JavaBindings\\.cpp$")
  if(klxqv_api_sources)
    set(klxqv_def ${CMAKE_CURRENT_SOURCE_DIR}/KLXQVApi.def)
    set_target_properties(KLXQVApi PROPERTIES KLXQV_JAVA_NATIVES ON)
  else()
    set(klxqv_def ${CMAKE_CURRENT_BINARY_DIR}/KLXQVApi.def)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/KLXQVApi.def klxqv_def_text)
    string(REGEX REPLACE "[^\n]*Java_[^\n]*\n" "" klxqv_def_text "${klxqv_def_text}")
    # Rewritten only when it changes, so that the DLL is not linked again at every configure.
    file(WRITE ${klxqv_def}.new "${klxqv_def_text}")
    configure_file(${klxqv_def}.new ${klxqv_def} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/KLXQVApi.def)
    set_target_properties(KLXQVApi PROPERTIES KLXQV_JAVA_NATIVES OFF)
  endif()
  target_sources(KLXQVApi PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DllMain.cpp ${klxqv_def})
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/DllMain.cpp TARGET_DIRECTORY KLXQVApi
    PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-rtti")
  # KLXQVApi.dll and its import library KLXQVApi.dll.a, not libKLXQVApi.dll.
  set_target_properties(KLXQVApi PROPERTIES PREFIX "" IMPORT_PREFIX "")
  # A program that links the library's objects (the tests do) holds the exports itself: its
  # declarations of them must not be dllimport.
  target_compile_definitions(klxqv_api INTERFACE KLXQVAPI_BUILDING)
endif()
