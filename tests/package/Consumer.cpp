// A program of another project, built against the installed package (find_package or
// pkg-config) or beside the sources (add_subdirectory): the toolkit and the request interface
// through their public headers, and the request interface against the stand-in service.
// Usage: consumer [VERSION]   VERSION: the version the package says it has
#include <cstdio>
#include <cstring>

#include <klxqv/Version.h>
#include <klxqv/api/KLXQVApi.h>
#include <klxqv/xml/XmlDocument.h>
#include <klxqv/xml/tree/XmlCursor.h>
#include <klxqv/xml/xpath/NodeList.h>

#include "Check.h"

namespace {

// Parse, select, edit and write with the toolkit.
void UseToolkit() {
    klxqv::XmlDocument document;
    Check(document.Parse("<settings><host>alpha</host><port>80</port></settings>"), "parsing");
    klxqv::XmlCursor cursor;
    cursor.Attach(&document);
    klxqv::XmlCursor port = cursor.SelectFirst("//port");
    Check(port.Element() != nullptr && port.SetText("8080") != nullptr, "selecting and editing <port>");
    uint32_t length = 0;
    const char* text = document.WriteText(&length, 0);
    Check(text != nullptr && std::strstr(text, "<port>8080</port>") != nullptr, "writing");
}

// A Set and a Get through libKLXQVApi, which reaches the stand-in service libQVAPI.
void UseRequestInterface() {
    char answer[256];
    uint32_t length = sizeof answer;
    Check(KLXQVSetA("<device><name>alpha</name></device>", answer, &length, 0) == KLXQV_OK, "Set");
    length = sizeof answer;
    Check(KLXQVGetA("<device><name/></device>", answer, &length, 0) == KLXQV_OK &&
              std::strcmp(answer, "<device><name>alpha</name></device>") == 0,
          "Get");
    length = sizeof answer;
    Check(KLXQVGetA("<device>", answer, &length, 0) == KLXQV_REQUEST_REFUSED, "a request that does not parse");
    Uninit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) Check(std::strcmp(argv[1], KLXQV_VERSION_STRING) == 0, "the version of klxqv/Version.h");
    UseToolkit();
    UseRequestInterface();
    if (checkFailures == 0) std::printf("consumer: KLXQVApi %s works\n", KLXQV_VERSION_STRING);
    return checkFailures == 0 ? 0 : 1;
}
