# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# Tests then run under Wine through CTest (see cmake/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KLXQV_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: its libstdc++ has std::thread and std::mutex (the win32 model of
# GCC 12 has neither); winpthread is linked statically like the rest of the run-time.
find_program(CMAKE_C_COMPILER NAMES ${KLXQV_MINGW_TRIPLE}-gcc-posix ${KLXQV_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KLXQV_MINGW_TRIPLE}-g++-posix ${KLXQV_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KLXQV_MINGW_TRIPLE}-windres)
find_program(KLXQV_MINGW_OBJDUMP NAMES ${KLXQV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KLXQV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-time (libgcc, libstdc++, winpthread) go into every DLL and EXE, so that
# they load on a plain Windows without further DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, through a launcher that keeps Wine quiet and its prefix in the
# build folder.
find_program(KLXQV_WINE NAMES wine wine-stable)
if(KLXQV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()

# The Java native methods compile against the host JDK's jni.h, with the 32-bit Windows
# definitions of jni_md.h from cmake/jni-win32 (the JDK's own platform folder is left out).
if(NOT DEFINED KLXQV_JNI_INCLUDE_DIRS)
  set(klxqv_jdk_hints "")
  if(DEFINED ENV{JAVA_HOME})
    list(APPEND klxqv_jdk_hints $ENV{JAVA_HOME}/include)
  endif()
  find_program(KLXQV_HOST_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
  if(KLXQV_HOST_JAVAC)
    get_filename_component(klxqv_javac "${KLXQV_HOST_JAVAC}" REALPATH)
    get_filename_component(klxqv_jdk "${klxqv_javac}" DIRECTORY)
    get_filename_component(klxqv_jdk "${klxqv_jdk}" DIRECTORY)
    list(APPEND klxqv_jdk_hints ${klxqv_jdk}/include)
  endif()
  find_path(KLXQV_HOST_JNI_INCLUDE jni.h HINTS ${klxqv_jdk_hints} PATHS /usr/lib/jvm/default-java/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(KLXQV_HOST_JNI_INCLUDE)
    set(KLXQV_JNI_INCLUDE_DIRS ${KLXQV_HOST_JNI_INCLUDE} ${CMAKE_CURRENT_LIST_DIR}/jni-win32)
  endif()
endif()
