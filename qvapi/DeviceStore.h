// The stand-in's device store: a settings tree in an XmlDocument, optionally kept in a file.
#pragma once

#include <cstdint>

#include "qvapi/StoreFile.h"

namespace klxqv {
struct XmlDocument;
}

// An answer text of the store: either a constant or the writer's output of `document`.
struct StoreAnswer {
    klxqv::XmlDocument* document = nullptr;  // owns the text when not null
    const char* text = nullptr;
    uint32_t length = 0;  // bytes without the terminator

    StoreAnswer() = default;
    StoreAnswer(const StoreAnswer&) = delete;
    StoreAnswer& operator=(const StoreAnswer&) = delete;
    ~StoreAnswer();
};

// Every operation leaves the store as it was when it fails. The caller serialises access
// within the process; with a store file, every operation also holds the file's lock (shared
// for Get and the connect, exclusive for a change) and first reads the file again when another
// process changed it since this one last read or wrote it.
class DeviceStore {
public:
    DeviceStore() = default;
    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;
    ~DeviceStore();

    // Reads the store from the file named by QVAPI_STORE (a missing or empty file gives an empty
    // store); without the variable the store in memory stays. QV_OK, QV_E_STORE_FILE or
    // QV_E_OUT_OF_MEMORY (the store then as it was).
    uint32_t Load();
    // Merges the request's tree into the store and saves it. QV_OK, or the failure (nothing
    // changed): QV_E_MALFORMED, QV_E_BAD_TARGET, QV_E_STORE_FILE, QV_E_STORE_READ_ONLY,
    // QV_E_OUT_OF_MEMORY.
    uint32_t Set(const char* request, StoreAnswer& answer);
    // Answers with the stored elements that the request names. QV_OK, QV_E_MALFORMED,
    // QV_E_STORE_FILE or QV_E_OUT_OF_MEMORY.
    uint32_t Get(const char* request, StoreAnswer& answer);
    // Merges the XML file at `path` into the store at `where` and saves it; the failures of
    // Set and QV_E_FILE_NOT_READ.
    uint32_t ApplyFile(const char* path, const char* where, StoreAnswer& answer);
    // Forgets everything in memory; a store file is not touched.
    void Clear();
    // The store's tree, or null when empty (for tests of the stand-in).
    const klxqv::XmlDocument* Document() const { return document; }

private:
    // With a store file: takes its lock and brings the store up to the file. QV_OK, or the
    // failure of the lock or of Refresh.
    uint32_t Open(StoreLock& lock, bool exclusive);
    // Reads the store file again and, when it differs from what this process last read or
    // wrote, makes its tree the store. QV_OK, QV_E_STORE_FILE (unreadable or not XML) or
    // QV_E_OUT_OF_MEMORY, the store then as it was.
    uint32_t Refresh(const char* path);
    // After a change to `work` that gave `result`: on success makes `work` the store after
    // saving it (when a file is named) and answers "ok"; deletes it on any failure.
    uint32_t Commit(klxqv::XmlDocument* work, uint32_t result, StoreAnswer& answer);
    // Keeps `length` bytes of `text` (and the line end the file gets) as the file's contents.
    void Remember(const char* text, uint32_t length);

    klxqv::XmlDocument* document = nullptr;
    StoreFileText fileText;  // the store file as this process last read or wrote it
    bool fileTextKnown = false;
};
