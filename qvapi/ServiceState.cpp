/*
 * Holds the helpers that work on the one process-wide service state; none of them takes its lock,
 * so callers must hold it already.
 */
#include "qvapi/ServiceState.h"

#include <algorithm>
#include <cstring>

ServiceState& TheServiceState() {
    static ServiceState* state = new ServiceState();
    return *state;
}

bool ServiceState::IsOpen(QVHANDLE handle) const {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    return value != 0 && std::find(openHandles.begin(), openHandles.end(), value) != openHandles.end();
}

RecordedCall* ServiceState::Record(int function) {
    if (!recording) return nullptr;
    calls.emplace_back();
    calls.back().call.function = function;
    return &calls.back();
}

void RecordText(RecordedCall* record, int index, const char* text) {
    if (record == nullptr || text == nullptr) return;
    record->texts[index] = text;
    record->hasText[index] = true;
}

uint32_t DeliverAnswer(const char* text, uint32_t length, char* answer, uint32_t* capacity) {
    // The length leaves out the NUL, so a text of 4 characters needs a capacity of 5. When it
    // fits, *capacity keeps the buffer size.
    if (length >= *capacity) {
        *capacity = length + 1;
        return QV_E_MORE_DATA;
    }
    std::memcpy(answer, text, length);
    answer[length] = '\0';
    return QV_OK;
}
