// The W exports: their texts converted to ANSI in the current locale, the ANSI operation
// called with a temporary answer buffer, and the answer converted back into the caller's
// buffer by the size-needed protocol. The length of a W export counts UTF-16 units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "api/KLXQVApi.h"
#include "platform/WideText.h"

using namespace klxqv;

static_assert(std::is_same<KLXQVWideChar, Platform::WideUnit>::value, "one UTF-16 unit type");

namespace {

typedef uint32_t(KLXQV_CALL* AnsiRequest)(const char* request, char* answer, uint32_t* length, int32_t passThrough);

// A temporary ANSI answer buffer of `size` bytes and one more. It reads as the empty text until
// the service writes an answer, and stays NUL-terminated whatever the service writes into its
// `size` bytes; the bytes between are the service's to fill (no clearing of the whole buffer).
// Null when refused.
char* NewAnswerBuffer(uint32_t size) {
    if (static_cast<uint64_t>(size) + 1 > SIZE_MAX) return nullptr;
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (buffer != nullptr) {
        buffer[0] = '\0';
        buffer[size] = '\0';
    }
    return buffer;
}

// Steps after the ANSI call: `localSize` is what the service left in the size variable,
// `clearBytes` how much of the caller's buffer is zero-filled before the answer is copied.
uint32_t CompleteWideAnswer(uint32_t result, const char* ansiAnswer, uint32_t localSize, KLXQVWideChar* answer,
                            uint32_t* length, size_t clearBytes) {
    if (localSize == 0) return result;
    if (localSize > *length) {
        *length = localSize;
        return KLXQV_BUFFER_TOO_SMALL;
    }
    // An answer that cannot be converted, or (in a locale where one byte may give several
    // UTF-16 units) does not fit, leaves the caller's buffer as it was: AnsiToWide writes only
    // a whole answer.
    size_t needed = 0;
    long units = Platform::AnsiToWide(ansiAnswer, answer, *length, &needed);
    if (units < 0) {
        if (needed == 0) return KLXQV_CONVERSION_FAILED;
        *length = static_cast<uint32_t>(needed);
        return KLXQV_BUFFER_TOO_SMALL;
    }
    // The buffer as if zero-filled before the answer was written: the bytes after its
    // terminator, up to `clearBytes`, are cleared.
    size_t written = (static_cast<size_t>(units) + 1) * sizeof(KLXQVWideChar);
    if (clearBytes > written) std::memset(reinterpret_cast<char*>(answer) + written, 0, clearBytes - written);
    return result;
}

uint32_t RequestW(AnsiRequest send, const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                  int32_t passThrough) {
    if (request == nullptr || answer == nullptr || length == nullptr || *length == 0) return KLXQV_INVALID_ARGUMENT;
    char* ansiRequest = Platform::NewAnsiText(request);
    char* ansiAnswer = ansiRequest != nullptr ? NewAnswerBuffer(*length) : nullptr;
    uint32_t result = KLXQV_CONVERSION_FAILED;
    if (ansiAnswer != nullptr) {
        uint32_t localSize = *length;
        result = send(ansiRequest, ansiAnswer, &localSize, passThrough);
        // Get and Set clear as many bytes as the length says (half the wide buffer).
        result = CompleteWideAnswer(result, ansiAnswer, localSize, answer, length, *length);
    }
    std::free(ansiAnswer);
    std::free(ansiRequest);
    return result;
}

}  // namespace

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVGetW(const KLXQVWideChar* request, KLXQVWideChar* answer,
                                                   uint32_t* length, int32_t passThrough) {
    return RequestW(KLXQVGetA, request, answer, length, passThrough);
}

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVSetW(const KLXQVWideChar* request, KLXQVWideChar* answer,
                                                   uint32_t* length, int32_t passThrough) {
    return RequestW(KLXQVSetA, request, answer, length, passThrough);
}

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileW(const KLXQVWideChar* first,
                                                              const KLXQVWideChar* second, KLXQVWideChar* answer,
                                                              uint32_t* length, int32_t passThrough) {
    if (first == nullptr || second == nullptr || answer == nullptr || length == nullptr || *length == 0) {
        return KLXQV_INVALID_ARGUMENT;
    }
    char* ansiFirst = Platform::NewAnsiText(first);
    char* ansiSecond = ansiFirst != nullptr ? Platform::NewAnsiText(second) : nullptr;
    char* ansiAnswer = ansiSecond != nullptr ? NewAnswerBuffer(*length) : nullptr;
    uint32_t result = KLXQV_CONVERSION_FAILED;
    if (ansiAnswer != nullptr) {
        uint32_t localSize = *length;
        result = KLXQVConfigFromFileA(ansiFirst, ansiSecond, ansiAnswer, &localSize, passThrough);
        // The configuration-file operation clears the whole wide buffer.
        result = CompleteWideAnswer(result, ansiAnswer, localSize, answer, length,
                                    static_cast<size_t>(*length) * sizeof(KLXQVWideChar));
    }
    std::free(ansiAnswer);
    std::free(ansiSecond);
    std::free(ansiFirst);
    return result;
}
