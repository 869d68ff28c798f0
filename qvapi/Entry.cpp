// The five entry points of the service stand-in.
#include "qvapi/QVAPI.h"

extern "C" QV_API uint32_t QV_CALL QV_Init(const char* clientCode, uint32_t) {
    return clientCode != nullptr ? QV_OK : QV_E_INVALID_ARGUMENT;
}

extern "C" QV_API uint32_t QV_CALL QV_ConnectA(QVHANDLE*, const char*, int32_t) { return QV_E_CLIENT_REFUSED; }

extern "C" QV_API uint32_t QV_CALL QV_DoActionA(QVHANDLE, int32_t, const char*, const char*, char*, uint32_t*,
                                                int32_t, int32_t, int32_t) {
    return QV_E_UNKNOWN_HANDLE;
}

extern "C" QV_API uint32_t QV_CALL QV_DoConfigFromFileA(QVHANDLE, const char*, const char*, char*, uint32_t*,
                                                        int32_t) {
    return QV_E_UNKNOWN_HANDLE;
}

extern "C" QV_API uint32_t QV_CALL QV_Disconnect(QVHANDLE) { return QV_E_UNKNOWN_HANDLE; }
