// Helpers of the path-query tests: elements named by their location from the root, and query
// results as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"

using namespace klxqv;

// The element's location from the root: each step its name and its 1-based position among its
// parent's children of that name, e.g. "/r[1]/a[2]/b[1]". "(none)" without an element.
inline std::string Location(const XmlElement* element) {
    if (!element) return "(none)";
    std::string out;
    for (; element; element = element->parent) {
        uint32_t position = 1;
        if (element->parent) {
            for (const XmlElement* c = element->parent->firstChild; c != element; c = c->nextSibling) {
                if (std::strcmp(c->name, element->name) == 0) ++position;
            }
        }
        out = "/" + std::string(element->name) + "[" + std::to_string(position) + "]" + out;
    }
    return out;
}

// A cursor on the element at `location` (written as Location writes it; "" is the root), at
// the depth of its level below the root. Fails the test when there is no such element.
inline XmlCursor At(XmlDocument& document, const std::string& location) {
    XmlCursor cursor;
    EXPECT_TRUE(cursor.Attach(&document));
    if (location.empty()) return cursor;
    size_t at = 0;
    bool first = true;
    while (at < location.size()) {
        size_t open = location.find('[', at);
        size_t close = location.find(']', open);
        std::string name = location.substr(at + 1, open - at - 1);
        uint32_t position = uint32_t(std::stoul(location.substr(open + 1, close - open - 1)));
        if (first) {
            EXPECT_EQ(name, cursor.Name());
            first = false;
        } else {
            bool found = cursor.MoveToFirstChild();
            for (uint32_t seen = 0; found; found = cursor.MoveToNextSibling()) {
                if (name == cursor.Name() && ++seen == position) break;
            }
            EXPECT_TRUE(found) << "no element at " << location;
        }
        at = close + 1;
    }
    return cursor;
}

// The locations of a list's entries in list order, joined by single spaces. Rewinds the list.
inline std::string Locations(NodeList& list) {
    std::string out;
    list.Rewind();
    XmlCursor entry;
    while (list.Take(entry)) {
        if (!out.empty()) out += ' ';
        out += Location(entry.element);
    }
    list.Rewind();
    return out;
}

// A parsed document that fails the test when the text does not parse.
struct ParsedDocument {
    XmlDocument document;
    explicit ParsedDocument(const char* text) { EXPECT_TRUE(document.Parse(text)) << document.ParseError(); }
};
