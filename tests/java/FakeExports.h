// W exports of the test's own, in place of the library's: each call is recorded with its
// arguments, and its replies are scripted, so the bindings' retry and answer paths can be
// driven exactly.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ExportReply {
    uint32_t status;
    std::u16string answer;  // written into the buffer, cut to the length given, when not empty
    uint32_t sizeNeeded;    // when not 0: stored in the length variable (a size-needed report)
};

struct ExportRecord {
    std::string name;  // "Get", "Set" or "ConfigFromFile"
    bool firstNull;
    std::u16string first;
    bool secondNull;
    std::u16string second;
    uint32_t length;     // the length variable on entry
    bool bufferZeroed;   // all `length` characters of the buffer were 0 on entry
    int32_t passThrough;
};

struct FakeExports {
    // Replies for the next calls, in order; once used up every call answers {0, u"<ok/>", 0}.
    std::deque<ExportReply> replies;
    std::vector<ExportRecord> calls;

    void Reset() {
        replies.clear();
        calls.clear();
    }
};

// The one instance the fake exports use.
extern FakeExports fakeExports;
