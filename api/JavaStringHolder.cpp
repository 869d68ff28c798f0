// JavaStringHolder: the Java string's units, obtained once per native call, and their copy.
#include "api/JavaStringHolder.h"

#include <cstdint>

#include "platform/Platform.h"

using namespace klxqv;

static_assert(sizeof(jchar) == sizeof(KLXQVWideChar), "Java's UTF-16 units go to the W exports unchanged");

JavaStringHolder::JavaStringHolder(JNIEnv* env, jstring string)
    : env(env), string(string), chars(nullptr), length(-1), copy(nullptr) {
    if (env == nullptr || string == nullptr) return;
    chars = env->GetStringChars(string, nullptr);
    if (chars == nullptr) return;
    length = env->GetStringLength(string);
    if (length < 0 || static_cast<size_t>(length) >= SIZE_MAX / sizeof(KLXQVWideChar)) return;
    // Zero-filled, so the copy ends at the first U+0000 of the string and stays terminated.
    copy = static_cast<KLXQVWideChar*>(
        Platform::LocalAlloc(Platform::LocalZeroInit, (static_cast<size_t>(length) + 1) * sizeof(KLXQVWideChar)));
    if (copy == nullptr) return;
    for (int32_t i = 0; i < length && chars[i] != 0; ++i) copy[i] = static_cast<KLXQVWideChar>(chars[i]);
    copy[length] = 0;
}

JavaStringHolder::~JavaStringHolder() {
    if (copy != nullptr) Platform::LocalFree(copy);
    if (env != nullptr && string != nullptr && chars != nullptr) env->ReleaseStringChars(string, chars);
}
