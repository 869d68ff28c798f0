// Native methods of the JVM tests' QVTestControl class: the stand-in service's test control
// (scripted answers, failed connects, the recorded calls) reached from Java, and a reset that
// also drops the library's own connection so that every test starts unconnected.
#include <jni.h>

#include <cstdint>
#include <string>

#include "api/KLXQVApi.h"
#include "qvapi/QVAPITestControl.h"

namespace {

// The recorded texts are the library's ANSI texts; the tests run in a UTF-8 locale. Decoded by
// hand because NewStringUTF expects modified UTF-8, which differs for characters beyond U+FFFF.
std::u16string DecodeUtf8(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // Number of continuation bytes that the lead byte announces, tested from the highest range
        // down; -1 marks a byte of 0x80 to 0xBF, which cannot start a character.
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        // A stray continuation byte or a sequence cut off by the end costs one byte and gives one
        // U+FFFD, then decoding resumes at the next byte: a final E2 82 gives two of them. This
        // check also keeps the reads of bytes[i + k] within the string.
        if (extra < 0 || i + static_cast<size_t>(extra) >= bytes.size()) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. For C3 A9, 0xC3 gives 3, and (3 << 6) | 0x29 is 0xE9.
        uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            // Beyond U+FFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// The reverse of DecodeUtf8, for answers coming from Java. The length is passed in because JNI
// does not promise a terminator after the units.
std::string EncodeUtf8(const jchar* units, jsize length) {
    std::string bytes;
    for (jsize i = 0; i < length; ++i) {
        uint32_t code = units[i];
        // Only a high surrogate directly followed by a low one is joined, D83D DE00 giving
        // 0x1F600, and the low one is then skipped. An unpaired surrogate falls through to the
        // three-byte form. The length test comes first so that the last unit never reads past the
        // end.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            bytes.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // 0x1F600 becomes F0 9F 98 80.
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return bytes;
}

// Negative indexes are turned away before the cast, which would make -1 a huge unsigned index. On
// false the callers' QVTestCall may be unset, so they must not read it.
bool GetCall(jint index, QVTestCall* call) {
    return index >= 0 && QVTest_GetCall(static_cast<uint32_t>(index), call) != 0;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_reset(JNIEnv*, jclass) {
    // Disconnecting comes first, so that anything it leaves in the test control is cleared by the
    // reset after it.
    Uninit();
    QVTest_Reset();
}

JNIEXPORT void JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_scriptAnswer(JNIEnv* env, jclass,
                                                                                          jint result,
                                                                                          jstring answer,
                                                                                          jint reportedSize) {
    // A null answer is passed on as null, distinct from an empty text.
    if (answer == nullptr) {
        QVTest_ScriptAnswer(static_cast<uint32_t>(result), nullptr, static_cast<uint32_t>(reportedSize));
        return;
    }
    const jchar* units = env->GetStringChars(answer, nullptr);
    // The JVM has an OutOfMemoryError pending here, which Java sees on return; no answer is
    // scripted.
    if (units == nullptr) return;
    std::string bytes = EncodeUtf8(units, env->GetStringLength(answer));
    env->ReleaseStringChars(answer, units);
    // No length goes along with the text, only the reported size, which the test chooses freely
    // and which may differ from the real one.
    QVTest_ScriptAnswer(static_cast<uint32_t>(result), bytes.c_str(), static_cast<uint32_t>(reportedSize));
}

JNIEXPORT void JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_failNextConnect(JNIEnv*, jclass,
                                                                                             jint result) {
    QVTest_FailNextConnect(static_cast<uint32_t>(result), nullptr);
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_pendingScripts(JNIEnv*, jclass) {
    return static_cast<jint>(QVTest_PendingScripts());
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_callCount(JNIEnv*, jclass) {
    return static_cast<jint>(QVTest_CallCount());
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_function(JNIEnv*, jclass,
                                                                                      jint index) {
    QVTestCall call;
    // An index with no call gives 0 instead of an exception.
    return GetCall(index, &call) ? call.function : 0;
}

JNIEXPORT jstring JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_text(JNIEnv* env, jclass,
                                                                                     jint index, jint which) {
    QVTestCall call;
    // Null stands for a missing call, a slot outside 0 to 2 and a recorded null text alike.
    // GetCall runs first because texts is filled only when it succeeds.
    if (!GetCall(index, &call) || which < 0 || which >= 3 || call.texts[which] == nullptr) return nullptr;
    std::u16string units = DecodeUtf8(call.texts[which]);
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_number(JNIEnv*, jclass, jint index,
                                                                                    jint which) {
    QVTestCall call;
    // Slots run from 0 to 3; outside them the result is 0, which a recorded 0 cannot be told from.
    if (!GetCall(index, &call) || which < 0 || which >= 4) return 0;
    return call.numbers[which];
}

JNIEXPORT jint JNICALL Java_com_korlex_devicemanagement_quovalis_QVTestControl_lengthIn(JNIEnv*, jclass,
                                                                                      jint index) {
    QVTestCall call;
    // A length above 0x7FFFFFFF reaches Java as a negative number.
    return GetCall(index, &call) ? static_cast<jint>(call.lengthIn) : 0;
}

}  // extern "C"
