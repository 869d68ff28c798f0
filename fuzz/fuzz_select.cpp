// libFuzzer entry point for path queries: the bytes up to the first line feed are the
// expression, the rest is the document it runs on (a small fixed document when the rest does
// not parse). Any expression must either compile and select elements of that document or fail
// with a path error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"

using namespace klxqv;

namespace {

const char FixedDocument[] =
    "<r a='1'><b x='2'>t<c/><c k='v'>u</c></b><b><d><c/></d></b><e/>text</r>";

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.c_str();  // up to the first NUL
    size_t cut = input.find('\n');
    std::string expression = input.substr(0, cut);
    std::string body = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    XmlDocument document;
    if (body.empty() || !document.Parse(body.c_str())) Check(document.Parse(FixedDocument));

    // A query moves the cursor it runs on: each one gets its own, on the root.
    XmlCursor forFirst, forAll;
    Check(forFirst.Attach(&document) && forAll.Attach(&document));
    XmlCursor first = forFirst.SelectFirst(expression.c_str());
    NodeList* list = forAll.SelectAll(expression.c_str());
    if (list) {
        // Every entry stands on an element of the document; nothing selected means no first.
        Check(list->Document() == &document);
        if (list->Count() == 0) Check(first.element == nullptr);
        XmlCursor entry;
        uint32_t taken = 0;
        list->Rewind();
        while (taken < list->Count() && list->Take(entry)) {
            Check(entry.document == &document && entry.element != nullptr);
            ++taken;
        }
        Check(taken == list->Count());
        delete list;
    } else {
        Check(document.pathErrorCode != 0);
        Check(first.element == nullptr);
    }
    return 0;
}
