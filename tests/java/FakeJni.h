// A JNIEnv whose function table is filled with functions of the test's own: strings, string
// arrays, classes and one pending exception, held in plain C++ objects. Every call is logged;
// faults a JVM does not produce on demand can be switched on; a call that the JNI rules forbid
// while an exception is pending is counted as a violation.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FakeString {
    std::u16string units;
};

struct FakeArray {
    std::vector<jobject> elements;
};

struct FakeClass {
    std::string name;
};

class FakeJni {
public:
    FakeJni();
    ~FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* Env() { return &slot.env; }

    // Objects owned by the fake, valid until it is destroyed.
    jstring NewJavaString(const std::u16string& units);
    jobjectArray NewArray(size_t length, jobject fill = nullptr);
    const FakeArray& Array(jobjectArray array) const { return *reinterpret_cast<FakeArray*>(array); }
    // The text of a string made by NewJavaString or by the code under test.
    static const std::u16string& Text(jobject string) { return reinterpret_cast<FakeString*>(string)->units; }

    // Raise an exception as the JVM would (FindClass and GetStringChars faults do so too).
    void SetPending(const std::string& className, const std::string& message);

    // ---- Faults ----
    bool findClassFails = false;
    // Refuse the nth GetStringChars call (1 = the first); 0 refuses none.
    int refuseGetStringChars = 0;
    bool newStringFails = false;

    // ---- What happened ----
    std::vector<std::string> log;  // "FindClass java/lang/...", "ThrowNew ...", "ExceptionClear", ...
    bool pending = false;
    std::string pendingClass;
    std::string pendingMessage;
    std::vector<std::string> violations;  // calls made while an exception was pending
    int getStringCharsCalls = 0;
    int charsObtained = 0;
    int charsReleased = 0;
    int badReleases = 0;  // a pointer handed back twice, never handed out, or with another string
    int setElementCalls = 0;
    int localRefsDeleted = 0;

    size_t Count(const std::string& entry) const;
    // Position of the first log entry starting with `prefix`, or -1.
    int Position(const std::string& prefix) const;

private:
    struct Obtained {
        jchar* chars;
        jstring string;
    };

    static FakeJni& Of(JNIEnv* env);
    void Call(const std::string& entry, bool allowedWhilePending = false);

    static jclass JNICALL FindClass(JNIEnv* env, const char* name);
    static jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message);
    static void JNICALL ExceptionClear(JNIEnv* env);
    static void JNICALL DeleteLocalRef(JNIEnv* env, jobject object);
    static jstring JNICALL NewString(JNIEnv* env, const jchar* units, jsize length);
    static jsize JNICALL GetStringLength(JNIEnv* env, jstring string);
    static const jchar* JNICALL GetStringChars(JNIEnv* env, jstring string, jboolean* isCopy);
    static void JNICALL ReleaseStringChars(JNIEnv* env, jstring string, const jchar* chars);
    static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array);
    static void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value);

    // The JNIEnv handed out, with the way back to its fake (standard layout: `env` is first).
    struct EnvSlot {
        JNIEnv env;
        FakeJni* owner;
    };

    EnvSlot slot;
    JNINativeInterface_ table;
    std::vector<std::unique_ptr<FakeString>> strings;
    std::vector<std::unique_ptr<FakeArray>> arrays;
    std::vector<std::unique_ptr<FakeClass>> classes;
    std::vector<Obtained> obtained;
};
