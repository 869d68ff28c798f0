// libFuzzer entry point for path queries: the bytes up to the first line feed are the
// expression, the rest is the document it runs on (a small fixed document when the rest does
// not parse). The query runs from the root and from the root's first child, and must keep the
// promises of the query operations:
// - it compiles with the code that a compile-only query gives, or selects with code 0 or 4;
// - code 0 exactly when the list holds an element, every entry on an element of the document,
//   no element twice;
// - SelectFirst gives the first element of SelectAll's list, with the same code, and leaves the
//   caller's cursor where SelectAll leaves it;
// - after Compact (which moves every string) the same selection in the same order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

const char FixedDocument[] =
    "<r a='1'><b x='2'>t<c/><c k='v'>u</c></b><b x='2' x='3'><d><c/></d></b><e/>text</r>";

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Selection {
    int32_t code;
    bool listed;                          // SelectAll gave a list
    std::vector<const XmlElement*> elements;
    XmlCursor after;                      // the caller's cursor afterwards
};

Selection SelectAllFrom(XmlDocument& document, const XmlCursor& start, const char* expression) {
    Selection selection;
    selection.after = start;
    NodeList* list = selection.after.SelectAll(expression);
    selection.code = document.pathErrorCode;
    selection.listed = list != nullptr;
    if (list) {
        Check(list->Document() == &document);
        XmlCursor entry;
        uint32_t taken = 0;
        list->Rewind();
        while (taken <= list->Count() && list->Take(entry)) {
            Check(entry.document == &document && entry.element != nullptr);
            selection.elements.push_back(entry.element);
            ++taken;
        }
        Check(taken == list->Count());
        delete list;
    }
    return selection;
}

// Every element of the document, by a walk through the links.
std::unordered_set<const XmlElement*> AllElements(const XmlDocument& document) {
    std::unordered_set<const XmlElement*> elements;
    for (const XmlElement* at = document.root; at;) {
        elements.insert(at);
        if (at->firstChild) {
            at = at->firstChild;
            continue;
        }
        while (at && !at->nextSibling) at = at->parent;
        if (at) at = at->nextSibling;
    }
    return elements;
}

void CheckQuery(XmlDocument& document, const XmlCursor& start, const char* expression, int32_t compiled) {
    const std::unordered_set<const XmlElement*> tree = AllElements(document);
    Selection all = SelectAllFrom(document, start, expression);
    if (compiled != PathNoError) {
        Check(all.code == compiled && !all.listed);
    } else {
        Check(all.listed && (all.code == PathNoError || all.code == PathNoMatch));
        Check((all.code == PathNoError) == !all.elements.empty());
    }
    std::unordered_set<const XmlElement*> seen;
    for (const XmlElement* element : all.elements) {
        Check(tree.count(element) == 1);
        Check(seen.insert(element).second);
    }

    XmlCursor forFirst = start;
    XmlCursor first = forFirst.SelectFirst(expression);
    Check(document.pathErrorCode == all.code);
    Check(first.element == (all.elements.empty() ? nullptr : all.elements.front()));
    Check(forFirst.element == all.after.element && forFirst.depth == all.after.depth);

    if (compiled != PathNoError) return;
    Check(document.Compact());
    Selection again = SelectAllFrom(document, start, expression);
    Check(again.code == all.code && again.elements == all.elements);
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

    int32_t compiled = XPathQuery(expression.c_str()).errorCode;
    // A query moves the cursor it runs on: each run gets its own copy of the start.
    XmlCursor root;
    Check(root.Attach(&document));
    CheckQuery(document, root, expression.c_str(), compiled);
    XmlCursor child = root;
    if (child.MoveToFirstChild()) CheckQuery(document, child, expression.c_str(), compiled);
    return 0;
}
