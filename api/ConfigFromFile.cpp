// KLXQVConfigFromFileA and Uninit: the operations that reach the service without an XML check.
#include "api/KLXQVApi.h"
#include "api/ServiceConnection.h"

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileA(const char* first, const char* second, char* answer,
                                                              uint32_t* length, int32_t passThrough) {
    if (first == nullptr || second == nullptr || answer == nullptr || length == nullptr || *length == 0) {
        return KLXQV_INVALID_ARGUMENT;
    }
    ServiceSession session;
    // Unlike Get and Set, a failed connect is reported as a refusal, not with the service's code.
    if (session.Status() != 0) return KLXQV_REQUEST_REFUSED;
    return QV_DoConfigFromFileA(session.Handle(), first, second, answer, length, passThrough);
}

extern "C" KLXQV_API void KLXQV_CALL Uninit(void) { DisconnectService(); }
