// The process-wide connection to the device-management service.
#pragma once

#include <cstdint>

#include "qvapi/QVAPI.h"

// One instance per process (TheServiceConnection). Invariant: `connected` is nonzero only
// while `handle` holds the handle of a successful QV_ConnectA.
struct ServiceConnection {
    QVHANDLE handle;      // filled in by QV_ConnectA; null means no connection
    char clientName[17];  // "QVAPI_" and the tick count as 8 hex digits
    uint32_t connected;   // nonzero once QV_ConnectA has succeeded

    ServiceConnection();
    // Closes a handle still held (the library is being unloaded).
    ~ServiceConnection();
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Connects under a fresh client name after QV_Init; 0 or QV_ConnectA's failure code.
    // Returns 0 at once when a handle is held.
    uint32_t Connect();
    // Closes the handle (QV_Disconnect) if one is held; the next operation connects again.
    void Disconnect();
    bool IsConnected() const { return connected != 0; }
    QVHANDLE GetHandle() const { return handle; }
};

// The process-wide connection. Use it through ServiceSession, which holds its lock.
ServiceConnection& TheServiceConnection();

// 0 when the process-wide connection exists or was just made, otherwise Connect's result.
// The caller holds the connection's lock exclusively.
uint32_t EnsureConnected();

// Zero-fills `*size` bytes of `buffer`, copies the 32-character client code to its start and
// sets *size to 32. False (nothing changed) for a null buffer or size, or a size below 32.
bool GetClientCode(char* buffer, uint32_t* size);

// Holds the connection for the length of one operation: makes sure it is connected and keeps
// Uninit (and other threads' connects) from changing it while the handle is in use. Several
// operations share the connection at once; only connecting and disconnecting are exclusive.
class ServiceSession {
public:
    ServiceSession();
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // EnsureConnected's result: 0 when Handle() may be used.
    uint32_t Status() const { return status; }
    QVHANDLE Handle() const { return TheServiceConnection().GetHandle(); }

private:
    uint32_t status;
    bool exclusive;
};

// Disconnects the process-wide connection, waiting for operations that use it.
void DisconnectService();
