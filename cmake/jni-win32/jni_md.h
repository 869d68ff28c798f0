/* The machine-dependent JNI definitions for 32-bit Windows, for compiling the Java native
 * methods of KLXQVApi.dll with mingw-w64 against a JDK's jni.h from another platform.
 * Native methods are __stdcall (JNICALL), so their symbols are decorated with the size of their
 * arguments (NAME@20); a 32-bit JVM looks them up under that name with a leading underscore. */
#ifndef KLXQV_JNI_MD_WIN32_H
#define KLXQV_JNI_MD_WIN32_H

/* KLXQVApi.dll exports exactly what its module-definition file lists, so JNIEXPORT adds no
 * dllexport of its own (which would export each method under a second name). */
#define JNIEXPORT
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
