// The query entry points of XmlCursor: a query is built, compiled and evaluated on this very
// cursor, which evaluation moves.
#include <new>

#include "xml/xpath/XPathQuery.h"

namespace klxqv {

XmlCursor XmlCursor::SelectFirst(const char* expression) {
    XmlCursor result;
    NodeList list(document);
    XPathQuery query(expression, this, &list);
    if (document) document->pathErrorCode = query.errorCode;
    if (query.errorCode == PathNoError && list.Count() > 0) {
        list.Rewind();
        list.CopyCurrent(result);
    }
    return result;
}

NodeList* XmlCursor::SelectAll(const char* expression) {
    NodeList* list = new (std::nothrow) NodeList(document);
    if (!list) {
        // Out of memory, reported as compilation reports it.
        if (document) document->pathErrorCode = PathMalformed;
        return nullptr;
    }
    XPathQuery query(expression, this, list);
    if (document) document->pathErrorCode = query.errorCode;
    if (query.errorCode == PathNoError || query.errorCode == PathNoMatch) {
        list->Rewind();
        return list;
    }
    delete list;
    return nullptr;
}

}  // namespace klxqv
