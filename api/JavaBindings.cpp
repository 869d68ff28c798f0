// The Java native methods of KLXQVApi: each prepares its Java strings, calls one W export with a
// 1024-character answer buffer (retrying once at the size the export reports) and hands the
// answer back in element 0 of the caller's array.
#include "api/JavaBindings.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "api/JavaStringHolder.h"
#include "api/KLXQVApi.h"
#include "platform/Platform.h"

using namespace klxqv;

namespace {

struct JavaExceptionEntry {
    int code;
    const char* className;
};

// Walked from the start; the closing pair (code 0) is the default for every code not listed.
const JavaExceptionEntry JavaExceptionTable[] = {
    {JavaOutOfMemoryError, "java/lang/OutOfMemoryError"},
    {JavaIOException, "java/io/IOException"},
    {JavaRuntimeException, "java/lang/RuntimeException"},
    {JavaIndexOutOfBoundsException, "java/lang/IndexOutOfBoundsException"},
    {JavaArithmeticException, "java/lang/ArithmeticException"},
    {JavaIllegalArgumentException, "java/lang/IllegalArgumentException"},
    {JavaNullPointerException, "java/lang/NullPointerException"},
    {JavaUnknownError, "java/lang/UnknownError"},
    {0, "java/lang/UnknownError"},
};

const uint32_t FirstAnswerCapacity = 1024;
// The result of a misused method; a Java exception is pending with it.
const jint MisuseResult = -1;

typedef uint32_t(KLXQV_CALL* RequestExport)(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                                             int32_t passThrough);

// One W export with the texts of the native call: a request export (Get, Set) or, when
// `request` is null, the configuration-file export.
struct ExportCall {
    RequestExport request;
    const KLXQVWideChar* first;
    const KLXQVWideChar* second;
    int32_t value;

    uint32_t Run(KLXQVWideChar* answer, uint32_t* capacity) const {
        if (request != nullptr) return request(first, answer, capacity, value);
        return KLXQVConfigFromFileW(first, second, answer, capacity, value);
    }
};

// A zero-filled buffer of `capacity` wide characters (one at least); null when refused.
KLXQVWideChar* NewAnswerBuffer(uint32_t capacity) {
    size_t units = capacity == 0 ? 1 : capacity;
    if (units > SIZE_MAX / sizeof(KLXQVWideChar)) return nullptr;
    return static_cast<KLXQVWideChar*>(Platform::LocalAlloc(Platform::LocalZeroInit, units * sizeof(KLXQVWideChar)));
}

// Stores the buffer's text up to its first NUL, within its `units` characters, in element 0.
void StoreAnswer(JNIEnv* env, jobjectArray answer, const KLXQVWideChar* buffer, uint32_t units) {
    jsize count = 0;
    while (static_cast<uint32_t>(count) < units && count < INT32_MAX && buffer[count] != 0) ++count;
    jstring text = env->NewString(reinterpret_cast<const jchar*>(buffer), count);
    // A refused NewString leaves OutOfMemoryError pending: no further JNI call may be made.
    if (text == nullptr) return;
    env->SetObjectArrayElement(answer, 0, text);
    env->DeleteLocalRef(text);
}

// The first call, at most one retry at the size needed, and the answer into element 0.
jint CallWithAnswer(JNIEnv* env, jobjectArray answer, const ExportCall& call) {
    uint32_t capacity = FirstAnswerCapacity;
    uint32_t units = capacity;
    KLXQVWideChar* buffer = NewAnswerBuffer(units);
    // Nothing was sent to the service and nothing is stored: the buffer could not be had.
    if (buffer == nullptr) return static_cast<jint>(KLXQV_CONVERSION_FAILED);
    uint32_t status = call.Run(buffer, &capacity);
    if (status == KLXQV_BUFFER_TOO_SMALL) {
        Platform::LocalFree(buffer);
        units = capacity;
        buffer = NewAnswerBuffer(units);
        if (buffer == nullptr) return static_cast<jint>(KLXQV_BUFFER_TOO_SMALL);
        status = call.Run(buffer, &capacity);
    }
    // The buffer's own size bounds the scan: after a second size-needed report `capacity`
    // holds a size larger than the buffer.
    StoreAnswer(env, answer, buffer, units);
    Platform::LocalFree(buffer);
    return static_cast<jint>(status);
}

// True when the array can take an answer; otherwise the exception is thrown.
bool CheckAnswerArray(JNIEnv* env, jobjectArray answer) {
    if (answer == nullptr) {
        ThrowJavaException(env, JavaNullPointerException, "array null");
        return false;
    }
    if (env->GetArrayLength(answer) <= 0) {
        ThrowJavaException(env, JavaIndexOutOfBoundsException, "Array must contain at least 1 element");
        return false;
    }
    return true;
}

// A holder with the string's copy, or with none for a null string. Null when the string cannot
// be prepared: the holder's memory, the JVM's units or the copy's memory refused. (Handing a
// null text on in that case would report a valid string as a missing one.)
JavaStringHolder* NewHolder(JNIEnv* env, jstring string) {
    JavaStringHolder* holder = new (std::nothrow) JavaStringHolder(env, string);
    if (holder != nullptr && holder->Failed()) {
        delete holder;
        return nullptr;
    }
    return holder;
}

jint RequestMethod(JNIEnv* env, jstring request, jobjectArray answer, jint value, RequestExport exportFunction) {
    if (!CheckAnswerArray(env, answer)) return MisuseResult;
    JavaStringHolder* holder = NewHolder(env, request);
    if (holder == nullptr) {
        ThrowJavaException(env, JavaNullPointerException, "string convert failed");
        return MisuseResult;
    }
    ExportCall call = {exportFunction, holder->Copy(), nullptr, value};
    jint result = CallWithAnswer(env, answer, call);
    delete holder;
    return result;
}

}  // namespace

const char* JavaExceptionClassName(int code) {
    const JavaExceptionEntry* entry = JavaExceptionTable;
    while (entry->code != code && entry->code != 0) ++entry;
    return entry->className;
}

void ThrowJavaException(JNIEnv* env, int code, const char* message) {
    const char* className = JavaExceptionClassName(code);
    env->ExceptionClear();
    jclass exceptionClass = env->FindClass(className);
    if (exceptionClass == nullptr) return;
    env->ThrowNew(exceptionClass, message);
    env->DeleteLocalRef(exceptionClass);
}

extern "C" {

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVGet(JNIEnv* env, jclass,
                                                                                  jstring request,
                                                                                  jobjectArray answer, jint value) {
    return RequestMethod(env, request, answer, value, KLXQVGetW);
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVSet(JNIEnv* env, jclass,
                                                                                  jstring request,
                                                                                  jobjectArray answer, jint value) {
    return RequestMethod(env, request, answer, value, KLXQVSetW);
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_KLXQVApi_KLXQVConfigFromFile(
    JNIEnv* env, jclass, jstring first, jstring second, jobjectArray answer, jint value) {
    if (!CheckAnswerArray(env, answer)) return MisuseResult;
    JavaStringHolder* firstHolder = NewHolder(env, first);
    if (firstHolder == nullptr) {
        ThrowJavaException(env, JavaNullPointerException, "string convert failed");
        return MisuseResult;
    }
    JavaStringHolder* secondHolder = NewHolder(env, second);
    if (secondHolder == nullptr) {
        delete firstHolder;
        ThrowJavaException(env, JavaNullPointerException, "string convert failed");
        return MisuseResult;
    }
    ExportCall call = {nullptr, firstHolder->Copy(), secondHolder->Copy(), value};
    jint result = CallWithAnswer(env, answer, call);
    delete firstHolder;
    delete secondHolder;
    return result;
}

}  // extern "C"
