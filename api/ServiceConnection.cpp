#include "api/ServiceConnection.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/Platform.h"

using namespace klxqv;

namespace {

const char ClientCode[] = KLXQV_CLIENT_CODE;
static_assert(sizeof(ClientCode) == 33, "the client code has 32 characters");

// Declared before the connection, so that it outlives the connection's teardown.
std::shared_mutex ConnectionLock;
ServiceConnection Connection;

}  // namespace

ServiceConnection::ServiceConnection() : handle(nullptr), clientName(), connected(0) {}

ServiceConnection::~ServiceConnection() { Disconnect(); }

uint32_t ServiceConnection::Connect() {
    if (handle != nullptr) return 0;
    std::snprintf(clientName, sizeof clientName, "QVAPI_%08X", static_cast<unsigned>(Platform::GetTickCount()));
    char code[65];
    uint32_t size = sizeof code;
    if (GetClientCode(code, &size)) QV_Init(code, size);
    uint32_t result = QV_ConnectA(&handle, clientName, 0);
    if (result == 0) {
        connected = 1;
    } else {
        // A failed connect must not leave a value behind that the next attempt would take
        // for a held handle.
        handle = nullptr;
    }
    return result;
}

void ServiceConnection::Disconnect() {
    if (handle != nullptr) {
        QV_Disconnect(handle);
        handle = nullptr;
    }
    connected = 0;
}

ServiceConnection& TheServiceConnection() { return Connection; }

uint32_t EnsureConnected() {
    if (Connection.IsConnected()) return 0;
    return Connection.Connect();
}

bool GetClientCode(char* buffer, uint32_t* size) {
    const uint32_t codeLength = sizeof ClientCode - 1;
    if (buffer == nullptr || size == nullptr || *size < codeLength) return false;
    std::memset(buffer, 0, *size);
    std::memcpy(buffer, ClientCode, codeLength);
    *size = codeLength;
    return true;
}

ServiceSession::ServiceSession() : status(0), exclusive(false) {
    ConnectionLock.lock_shared();
    if (Connection.IsConnected()) return;
    // Connecting changes the connection: give up the shared hold and connect alone. Another
    // thread may have connected in between; EnsureConnected then finds it connected.
    ConnectionLock.unlock_shared();
    ConnectionLock.lock();
    exclusive = true;
    status = EnsureConnected();
}

ServiceSession::~ServiceSession() {
    if (exclusive) {
        ConnectionLock.unlock();
    } else {
        ConnectionLock.unlock_shared();
    }
}

void DisconnectService() {
    std::unique_lock<std::shared_mutex> hold(ConnectionLock);
    Connection.Disconnect();
}
