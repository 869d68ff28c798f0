// KLXQVGetA and KLXQVSetA: check the request, connect, hand it to the service as an action.
#include <cstring>

#include "api/KLXQVApi.h"
#include "api/ServiceConnection.h"
#include "api/WellFormed.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

bool IsWellFormedXml(const char* text) {
    // The parse copies the text into the document's own memory; the caller's text is not
    // changed. Only the result counts: the layout of the text is not examined.
    XmlDocument document;
    return document.ParseWithoutLayout(text, std::strlen(text));
}

namespace {

uint32_t SendAction(const char* action, const char* request, char* answer, uint32_t* length, int32_t passThrough) {
    if (request == nullptr || answer == nullptr || length == nullptr || *length == 0) return KLXQV_INVALID_ARGUMENT;
    // The check comes before any connect: a bad request never opens a connection.
    if (!IsWellFormedXml(request)) return KLXQV_REQUEST_REFUSED;
    ServiceSession session;
    if (session.Status() != 0) return session.Status();
    return QV_DoActionA(session.Handle(), 0, action, request, answer, length, 0, passThrough, 0);
}

}  // namespace

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVGetA(const char* request, char* answer, uint32_t* length,
                                                   int32_t passThrough) {
    return SendAction("Get", request, answer, length, passThrough);
}

extern "C" KLXQV_API uint32_t KLXQV_CALL KLXQVSetA(const char* request, char* answer, uint32_t* length,
                                                   int32_t passThrough) {
    return SendAction("Set", request, answer, length, passThrough);
}
