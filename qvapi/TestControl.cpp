// The test control of the stand-in (QVAPITestControl.h).
#include "qvapi/QVAPITestControl.h"
#include "qvapi/ServiceState.h"

// The last handle value is left alone, so handle numbering goes on across resets. Only the
// service's side is cleared: a caller that still holds a connection is not told.
extern "C" QV_API void QV_CALL QVTest_Reset(void) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.calls.clear();
    state.scripts.clear();
    state.openHandles.clear();
    state.clientAccepted = false;
    state.failNextConnect = false;
    state.store.Clear();
    state.recording = true;
}

extern "C" QV_API void QV_CALL QVTest_StopRecording(void) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.recording = false;
    // Counts and records have to be read before this call, since they are gone after it.
    state.calls.clear();
}

extern "C" QV_API uint32_t QV_CALL QVTest_CallCount(void) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    return static_cast<uint32_t>(state.calls.size());
}

extern "C" QV_API int QV_CALL QVTest_GetCall(uint32_t index, QVTestCall* call) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    // With 3 records the valid indexes are 0 to 2; index 3 returns 0 and leaves *call as it was.
    if (call == nullptr || index >= state.calls.size()) return 0;
    const RecordedCall& record = state.calls[index];
    *call = record.call;
    // The text pointers are set here, into the stored record's own strings, so the caller must not
    // free them. hasText keeps a null argument apart from an empty one.
    for (int i = 0; i < 3; ++i) call->texts[i] = record.hasText[i] ? record.texts[i].c_str() : nullptr;
    return 1;
}

extern "C" QV_API uint32_t QV_CALL QVTest_CountOf(int function) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    uint32_t count = 0;
    for (const RecordedCall& record : state.calls) count += record.call.function == function ? 1u : 0u;
    return count;
}

extern "C" QV_API void QV_CALL QVTest_FailNextConnect(uint32_t result, QVHANDLE leftInHandle) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    // There is a single slot, not a queue: a second call before the next connect replaces the
    // first.
    state.failNextConnect = true;
    state.connectFailure = result;
    state.connectFailureHandle = leftInHandle;
}

extern "C" QV_API void QV_CALL QVTest_ScriptAnswer(uint32_t result, const char* answer, uint32_t reportedSize) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    ScriptedAnswer script;
    script.result = result;
    script.hasAnswer = answer != nullptr;
    // A null must not be assigned to a string; hasAnswer preserves the difference between no
    // answer and an empty one.
    if (answer != nullptr) script.answer = answer;
    script.reportedSize = reportedSize;
    state.scripts.push_back(script);
}

extern "C" QV_API uint32_t QV_CALL QVTest_PendingScripts(void) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    // A failure set by QVTest_FailNextConnect is kept elsewhere and is not counted here.
    return static_cast<uint32_t>(state.scripts.size());
}
