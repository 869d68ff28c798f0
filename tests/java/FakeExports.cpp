/*
 * Plays the three W exports for the tests: every export hands its arguments to one helper, which
 * records them, takes the next scripted reply and writes it back through the caller's buffer and
 * length. All state lives in the single global instance, so a test has to reset it and queue its
 * replies before the call under test runs.
 */
#include "tests/java/FakeExports.h"

#include "api/KLXQVApi.h"

FakeExports fakeExports;

// The export's wide characters as UTF-16 units: char16_t on Linux, the 16-bit wchar_t on Windows.
static const char16_t* Units(const KLXQVWideChar* text) { return reinterpret_cast<const char16_t*>(text); }

static uint32_t Answer(const char* name, const KLXQVWideChar* first, const KLXQVWideChar* second,
                       KLXQVWideChar* answer, uint32_t* length, int32_t passThrough) {
    ExportRecord record;
    record.name = name;
    record.firstNull = first == nullptr;
    if (first != nullptr) record.first = Units(first);
    record.secondNull = second == nullptr;
    if (second != nullptr) record.second = Units(second);
    // Kept before the reply can overwrite *length, because the copy further down is bounded by
    // this entry value.
    record.length = *length;
    record.bufferZeroed = true;
    for (uint32_t i = 0; i < *length; ++i) record.bufferZeroed = record.bufferZeroed && answer[i] == 0;
    record.passThrough = passThrough;
    fakeExports.calls.push_back(record);

    ExportReply reply = {0, u"<ok/>", 0};
    if (!fakeExports.replies.empty()) {
        reply = fakeExports.replies.front();
        fakeExports.replies.pop_front();
    }
    if (reply.sizeNeeded != 0) *length = reply.sizeNeeded;
    // Bounded by the length on entry, not by the size just reported: with 1024 given and 3000
    // reported, at most 1024 units are written. No NUL is added, so an answer of exactly 1024
    // units leaves the buffer without one.
    for (size_t i = 0; i < reply.answer.size() && i < record.length; ++i) answer[i] = reply.answer[i];
    return reply.status;
}

extern "C" {

uint32_t KLXQV_CALL KLXQVGetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                              int32_t passThrough) {
    return Answer("Get", request, nullptr, answer, length, passThrough);
}

uint32_t KLXQV_CALL KLXQVSetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                              int32_t passThrough) {
    return Answer("Set", request, nullptr, answer, length, passThrough);
}

uint32_t KLXQV_CALL KLXQVConfigFromFileW(const KLXQVWideChar* first, const KLXQVWideChar* second,
                                         KLXQVWideChar* answer, uint32_t* length, int32_t passThrough) {
    return Answer("ConfigFromFile", first, second, answer, length, passThrough);
}

}  // extern "C"
