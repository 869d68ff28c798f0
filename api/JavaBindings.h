// The Java native methods of com.korlex.devicemanagement.quovalis.KLXQVApi and the way they
// raise Java exceptions.
#pragma once

#include <jni.h>

// Exception codes of JavaExceptionTable.
enum JavaExceptionCode : int {
    JavaOutOfMemoryError = 1,
    JavaIOException = 2,
    JavaRuntimeException = 3,
    JavaIndexOutOfBoundsException = 4,
    JavaArithmeticException = 5,
    JavaIllegalArgumentException = 6,
    JavaNullPointerException = 7,
    JavaUnknownError = 8,
};

// The JNI class name for an exception code; "java/lang/UnknownError" for a code not listed.
const char* JavaExceptionClassName(int code);
// Drops any pending exception and throws the class of `code` with `message`. When the class
// cannot be found, nothing is thrown by us (FindClass leaves its own error pending).
void ThrowJavaException(JNIEnv* env, int code, const char* message);

extern "C" {

// Each returns the W export's status code, or -1 with a Java exception pending when the answer
// array is null or empty or a string cannot be prepared. Element 0 of `answer` receives the
// answer (empty when the export wrote none); other elements are left alone.
JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet(JNIEnv* env, jclass cls,
                                                                                  jstring request,
                                                                                  jobjectArray answer, jint value);
JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVSet(JNIEnv* env, jclass cls,
                                                                                  jstring request,
                                                                                  jobjectArray answer, jint value);
JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVConfigFromFile(
    JNIEnv* env, jclass cls, jstring first, jstring second, jobjectArray answer, jint value);

}  // extern "C"
