// Element records and deep copies: CopyElementRecord, CopySubtree and RootName.
#include <cstring>

#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

namespace klxqv {

namespace {

// With copyStrings a pool copy of s, otherwise s itself; a null s stays null.
// False when the copy was refused.
bool TakeString(XmlDocument* document, const char* s, bool copyStrings, const char** out) {
    if (s == nullptr || !copyStrings) {
        *out = s;
        return true;
    }
    *out = document->CopyString(s);
    return *out != nullptr;
}

}  // namespace

XmlElement* XmlDocument::CopyElementRecord(const XmlElement* source, bool copyStrings) {
    if (source == nullptr) return nullptr;
    XmlElement* copy = AllocElement();
    if (copy == nullptr) return nullptr;
    bool ok = TakeString(this, source->name, copyStrings, &copy->name) &&
              TakeString(this, source->text, copyStrings, &copy->text);
    XmlAttribute** tail = &copy->attributes;
    for (const XmlAttribute* from = source->attributes; ok && from != nullptr; from = from->next) {
        XmlAttribute* attribute = AllocAttribute();
        if (attribute == nullptr) {
            ok = false;
            break;
        }
        // Linked first, so that a failed string copy gives the record back with the others.
        *tail = attribute;
        tail = &attribute->next;
        ok = TakeString(this, from->name, copyStrings, &attribute->name) &&
             TakeString(this, from->value, copyStrings, &attribute->value);
    }
    if (ok) return copy;
    // Every record taken goes back; the strings already copied stay in the pool.
    FreeAttributes(copy);
    FreeElement(copy);
    return nullptr;
}

XmlElement* XmlDocument::CopySubtree(const XmlElement* source, bool copyStrings) {
    XmlElement* copy = CopyElementRecord(source, copyStrings);
    if (copy == nullptr) return nullptr;
    // Pre-order walk through the links, reading the source and writing the copy in step.
    // It ends when the reading side is back on `source`, so it never reaches the source's
    // siblings and needs neither a stack nor a depth count.
    const XmlElement* from = source;
    XmlElement* to = copy;
    bool climbing = false;
    for (;;) {
        if (!climbing && from->firstChild != nullptr) {
            XmlElement* made = CopyElementRecord(from->firstChild, copyStrings);
            if (made == nullptr) break;
            from = from->firstChild;
            made->parent = to;
            to->firstChild = made;
            to = made;
        } else if (from == source) {
            return copy;
        } else if (from->nextSibling != nullptr) {
            XmlElement* made = CopyElementRecord(from->nextSibling, copyStrings);
            if (made == nullptr) break;
            climbing = false;
            from = from->nextSibling;
            made->parent = to->parent;
            to->nextSibling = made;
            to = made;
        } else {
            climbing = true;
            from = from->parent;
            to = to->parent;
        }
    }
    // A record was refused: the part made so far is a well-linked tree; give it all back.
    FreeSubtree(copy);
    FreeAttributes(copy);
    FreeElement(copy);
    return nullptr;
}

const char* XmlDocument::RootName() const { return root != nullptr ? root->name : nullptr; }

}  // namespace klxqv
