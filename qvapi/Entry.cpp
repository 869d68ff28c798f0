// The five entry points of the service stand-in. Each holds the state's lock for its whole run,
// records itself when the test control asks for it, and then serves the call from a script or
// from the device store.
#include <cstring>

#include "qvapi/QVAPI.h"
#include "qvapi/ServiceState.h"

namespace {

// The array is initialised from a string literal, so sizeof counts its terminator, which the
// length below leaves out: a code of five characters gives sizeof 6 and a length of 5. QV_Init
// compares exactly that many bytes, so a client that counts the terminator in its length is not
// accepted.
const char ExpectedClientCode[] = KLXQV_CLIENT_CODE;
const uint32_t ClientCodeLength = sizeof ExpectedClientCode - 1;

// Serves a request call from the next script. Returns false when none is queued.
bool TakeScript(ServiceState& state, char* answer, uint32_t* length, uint32_t* result) {
    // With an empty queue nothing is written, not even *result, so the caller goes on to the
    // store.
    if (state.scripts.empty()) return false;
    ScriptedAnswer script = state.scripts.front();
    // The script is copied out first because pop_front destroys the queued element. It is used up
    // even when the call turns out to have no usable length or buffer.
    state.scripts.pop_front();
    *result = script.result;
    if (length == nullptr) return true;
    uint32_t textLength = static_cast<uint32_t>(script.answer.size());
    // The strict comparison leaves a byte for the terminator: an answer of 10 characters needs
    // *length to be at least 11. With 10, the buffer stays untouched, *length becomes 11 and the
    // result turns into QV_E_MORE_DATA.
    bool fits = script.hasAnswer && answer != nullptr && textLength < *length;
    if (fits) {
        std::memcpy(answer, script.answer.c_str(), textLength + 1);
    }
    // A scripted size replaces *length whether or not the text was copied, and the script's own
    // result then stands. Only without one does the ordinary length protocol apply.
    if (script.reportedSize != QVTEST_PROTOCOL_SIZE) {
        *length = script.reportedSize;
    } else if (script.hasAnswer && !fits) {
        *length = textLength + 1;
        *result = QV_E_MORE_DATA;
    }
    return true;
}

// Runs after the call was served, since it reads the *length that the call left behind. A null
// record means that this call is not being recorded.
void Finish(RecordedCall* record, const uint32_t* length, uint32_t result) {
    if (record == nullptr) return;
    record->call.lengthOut = length != nullptr ? *length : 0;
    record->call.result = result;
}

uint32_t ServeAction(ServiceState& state, QVHANDLE handle, const char* action, const char* request, char* answer,
                     uint32_t* length) {
    uint32_t result;
    // Scripts come before the argument and handle checks, so a queued one answers even a call with
    // null arguments or a closed handle.
    if (TakeScript(state, answer, length, &result)) return result;
    // The null test of length has to precede the read of *length.
    if (action == nullptr || request == nullptr || answer == nullptr || length == nullptr || *length == 0) {
        return QV_E_INVALID_ARGUMENT;
    }
    // The handle is checked before the action's name, so an unknown action on an unknown handle
    // reports the handle.
    if (!state.IsOpen(handle)) return QV_E_UNKNOWN_HANDLE;
    // Owns the document that a Get's text points into, so it must live until DeliverAnswer has
    // returned.
    StoreAnswer reply;
    if (std::strcmp(action, "Get") == 0) {
        result = state.store.Get(request, reply);
    } else if (std::strcmp(action, "Set") == 0) {
        result = state.store.Set(request, reply);
    } else {
        return QV_E_UNKNOWN_ACTION;
    }
    // Leaves before DeliverAnswer, so a failed store operation touches neither the caller's buffer
    // nor *length.
    if (result != QV_OK) return result;
    return DeliverAnswer(reply.text, reply.length, answer, length);
}

// Follows the order of ServeAction: script, arguments, handle, store. The first text is the path
// of the file and the second the place in the store, which may be empty but not null.
uint32_t ServeConfig(ServiceState& state, QVHANDLE handle, const char* first, const char* second, char* answer,
                     uint32_t* length) {
    uint32_t result;
    if (TakeScript(state, answer, length, &result)) return result;
    if (first == nullptr || second == nullptr || answer == nullptr || length == nullptr || *length == 0) {
        return QV_E_INVALID_ARGUMENT;
    }
    if (!state.IsOpen(handle)) return QV_E_UNKNOWN_HANDLE;
    StoreAnswer reply;
    result = state.store.ApplyFile(first, second, reply);
    if (result != QV_OK) return result;
    return DeliverAnswer(reply.text, reply.length, answer, length);
}

}  // namespace

extern "C" QV_API uint32_t QV_CALL QV_Init(const char* clientCode, uint32_t length) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    RecordedCall* record = state.Record(QVTEST_INIT);
    if (record != nullptr) {
        // The code need not be NUL-terminated: only `length` bytes are read.
        if (clientCode != nullptr) {
            // The search stops at `length` bytes. With a length of 8, the bytes "abc" and a zero
            // are recorded as "abc", while 8 bytes without a zero are recorded whole.
            const void* end = std::memchr(clientCode, 0, length);
            record->texts[0].assign(clientCode, end != nullptr ? static_cast<const char*>(end) - clientCode : length);
            record->hasText[0] = true;
        }
        record->call.addresses[0] = clientCode;
        record->call.numbers[0] = static_cast<int32_t>(length);
    }
    // Only the latest code counts: a wrong one withdraws an earlier acceptance.
    state.clientAccepted = clientCode != nullptr && length == ClientCodeLength &&
                           std::memcmp(clientCode, ExpectedClientCode, ClientCodeLength) == 0;
    // A wrong but non-null code still gives QV_OK here; the refusal shows only at QV_ConnectA,
    // through clientAccepted.
    uint32_t result = clientCode != nullptr ? QV_OK : QV_E_INVALID_ARGUMENT;
    Finish(record, nullptr, result);
    return result;
}

extern "C" QV_API uint32_t QV_CALL QV_ConnectA(QVHANDLE* handle, const char* clientName, int32_t reserved) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    RecordedCall* record = state.Record(QVTEST_CONNECT);
    if (record != nullptr) {
        RecordText(record, 0, clientName);
        record->call.addresses[0] = handle;
        record->call.addresses[1] = clientName;
        record->call.numbers[0] = reserved;
    }
    uint32_t result = QV_OK;
    // Tested first, so a call with null arguments does not use up a failure armed for the next
    // connect.
    if (handle == nullptr || clientName == nullptr) {
        result = QV_E_INVALID_ARGUMENT;
    } else if (state.failNextConnect) {
        // Cleared on use, so one connect fails per arming. This branch precedes the client code
        // check and therefore works without an accepted code.
        state.failNextConnect = false;
        result = state.connectFailure;
        if (state.connectFailureHandle != nullptr) *handle = state.connectFailureHandle;
    } else if (!state.clientAccepted) {
        result = QV_E_CLIENT_REFUSED;
    } else {
        // The store is loaded before a handle exists, so an unreadable store file opens no
        // connection.
        result = state.store.Load();
    }
    if (result == QV_OK) {
        // Stepping on from the last value, rather than reusing a free one, keeps a handle that was
        // just closed from matching the next connection.
        state.lastHandle += 16;
        state.openHandles.push_back(state.lastHandle);
        *handle = reinterpret_cast<QVHANDLE>(state.lastHandle);
    }
    if (record != nullptr) {
        // QV_OK implies that handle is not null, so only then is it read. A handle value written
        // by an armed failure is not recorded here.
        record->call.handle = result == QV_OK ? *handle : nullptr;
        Finish(record, nullptr, result);
    }
    return result;
}

extern "C" QV_API uint32_t QV_CALL QV_DoActionA(QVHANDLE handle, int32_t reserved1, const char* action,
                                                const char* request, char* answer, uint32_t* length,
                                                int32_t reserved2, int32_t passThrough, int32_t reserved3) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    RecordedCall* record = state.Record(QVTEST_DO_ACTION);
    if (record != nullptr) {
        record->call.handle = handle;
        RecordText(record, 0, action);
        RecordText(record, 1, request);
        record->call.addresses[0] = action;
        record->call.addresses[1] = request;
        record->call.addresses[2] = answer;
        record->call.addresses[3] = length;
        record->call.numbers[0] = reserved1;
        record->call.numbers[1] = reserved2;
        record->call.numbers[2] = passThrough;
        record->call.numbers[3] = reserved3;
        // Must be read before ServeAction, which may overwrite *length with the size needed;
        // Finish records the value afterwards as lengthOut.
        record->call.lengthIn = length != nullptr ? *length : 0;
    }
    uint32_t result = ServeAction(state, handle, action, request, answer, length);
    Finish(record, length, result);
    return result;
}

extern "C" QV_API uint32_t QV_CALL QV_DoConfigFromFileA(QVHANDLE handle, const char* first, const char* second,
                                                        char* answer, uint32_t* length, int32_t passThrough) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    RecordedCall* record = state.Record(QVTEST_CONFIG_FROM_FILE);
    if (record != nullptr) {
        record->call.handle = handle;
        RecordText(record, 0, first);
        RecordText(record, 1, second);
        record->call.addresses[0] = first;
        record->call.addresses[1] = second;
        record->call.addresses[2] = answer;
        record->call.addresses[3] = length;
        record->call.numbers[0] = passThrough;
        // Taken before the call is served, for the same reason as in QV_DoActionA.
        record->call.lengthIn = length != nullptr ? *length : 0;
    }
    uint32_t result = ServeConfig(state, handle, first, second, answer, length);
    Finish(record, length, result);
    return result;
}

extern "C" QV_API uint32_t QV_CALL QV_Disconnect(QVHANDLE handle) {
    ServiceState& state = TheServiceState();
    std::lock_guard<std::mutex> hold(state.lock);
    RecordedCall* record = state.Record(QVTEST_DISCONNECT);
    if (record != nullptr) record->call.handle = handle;
    // Stands when the loop finds no match, as for a handle that was already closed.
    uint32_t result = QV_E_UNKNOWN_HANDLE;
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    for (size_t i = 0; i < state.openHandles.size(); ++i) {
        if (state.openHandles[i] == value) {
            // Erasing shifts the later elements down, so the loop ends here instead of going on
            // with its index. The store and the accepted client code stay as they are for later
            // connections.
            state.openHandles.erase(state.openHandles.begin() + static_cast<long>(i));
            result = QV_OK;
            break;
        }
    }
    Finish(record, nullptr, result);
    return result;
}
