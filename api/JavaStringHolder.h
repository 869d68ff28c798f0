// JavaStringHolder: one Java string held for the length of one native call, with a private,
// NUL-terminated UTF-16 copy of it for the W exports.
#pragma once

#include <jni.h>

#include <cstdint>

#include "api/KLXQVApi.h"

class JavaStringHolder {
public:
    // Obtains the string's UTF-16 units and makes the copy. A null `env` or `string`, a refused
    // GetStringChars or a refused copy leaves the holder without a copy (Copy() gives null).
    JavaStringHolder(JNIEnv* env, jstring string);
    // Frees the copy and hands the units back to the JVM if they were obtained.
    ~JavaStringHolder();

    JavaStringHolder(const JavaStringHolder&) = delete;
    JavaStringHolder& operator=(const JavaStringHolder&) = delete;

    // The NUL-terminated copy, cut at the first U+0000 of the string; null when none was made.
    const KLXQVWideChar* Copy() const { return copy; }
    // True when the string was not null but no copy could be made of it (the JVM refused its
    // units, or the copy's memory was refused): the string cannot be handed on.
    bool Failed() const { return string != nullptr && copy == nullptr; }

private:
    JNIEnv* env;
    jstring string;
    const jchar* chars;
    int32_t length;
    KLXQVWideChar* copy;
};
