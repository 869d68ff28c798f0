# The Windows form of the library: KLXQVApi.dll, its export table fixed by KLXQVApi.def, its
# entry point, importing QVAPI.dll. Built with mingw-w64 (see cmake/toolchain-mingw-i686.cmake).
if(WIN32)
  target_sources(KLXQVApi PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/DllMain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/KLXQVApi.def)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/DllMain.cpp TARGET_DIRECTORY KLXQVApi
    PROPERTIES COMPILE_OPTIONS "-fno-exceptions;-fno-rtti")
  # KLXQVApi.dll and its import library KLXQVApi.dll.a, not libKLXQVApi.dll.
  set_target_properties(KLXQVApi PROPERTIES PREFIX "" IMPORT_PREFIX "")
  # A program that links the library's objects (the tests do) holds the exports itself: its
  # declarations of them must not be dllimport.
  target_compile_definitions(klxqv_api INTERFACE KLXQVAPI_BUILDING)
endif()
