// The state of the stand-in service, shared by its entry points and its test control.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "qvapi/DeviceStore.h"
#include "qvapi/QVAPITestControl.h"

// A recorded call: the record handed out, with its text copies.
struct RecordedCall {
    QVTestCall call = {};
    std::string texts[3];
    bool hasText[3] = {false, false, false};
};

// The outcome of one scripted request call.
struct ScriptedAnswer {
    uint32_t result = 0;
    bool hasAnswer = false;
    std::string answer;
    uint32_t reportedSize = QVTEST_PROTOCOL_SIZE;
};

struct ServiceState {
    std::mutex lock;  // every entry point and control function holds it
    bool clientAccepted = false;            // the latest QV_Init carried the expected code
    std::vector<uintptr_t> openHandles;     // handles of open connections
    uintptr_t lastHandle = 0x5100;          // handles are counted up from here in steps of 16
    DeviceStore store;

    bool recording = false;
    std::deque<RecordedCall> calls;
    std::deque<ScriptedAnswer> scripts;
    bool failNextConnect = false;
    uint32_t connectFailure = 0;
    QVHANDLE connectFailureHandle = nullptr;

    bool IsOpen(QVHANDLE handle) const;
    // A new record when recording, otherwise null.
    RecordedCall* Record(int function);
};

// The one state of the process; never destroyed, so that late calls from other libraries'
// teardown still find it.
ServiceState& TheServiceState();

// Stores a copy of `text` (may be null) as text `index` of the record.
void RecordText(RecordedCall* record, int index, const char* text);

// Writes `text` (length bytes and a NUL) by the length protocol: QV_OK when it fitted,
// otherwise QV_E_MORE_DATA with the size needed in *length.
uint32_t DeliverAnswer(const char* text, uint32_t length, char* answer, uint32_t* capacity);
