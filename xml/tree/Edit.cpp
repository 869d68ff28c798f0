// Editing at a cursor: inserting, removing, renaming, texts and attributes.
#include <cstring>

#include "xml/tree/XmlCursor.h"

namespace klxqv {

namespace {

bool Equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// The link that holds the first attribute of `element` named `name`, or the null link at the
// end of its chain when there is none.
XmlAttribute** FindAttributeLink(XmlElement* element, const char* name) {
    XmlAttribute** link = &element->attributes;
    while (*link != nullptr && !Equal((*link)->name, name)) link = &(*link)->next;
    return link;
}

const XmlAttribute* FindAttribute(const XmlElement* element, const char* name) {
    for (const XmlAttribute* attribute = element->attributes; attribute != nullptr; attribute = attribute->next) {
        if (Equal(attribute->name, name)) return attribute;
    }
    return nullptr;
}

// Gives a detached tree (an element, its attributes and descendants) back to the free lists.
void ReleaseTree(XmlDocument* document, XmlElement* element) {
    document->FreeSubtree(element);
    document->FreeAttributes(element);
    document->FreeElement(element);
}

}  // namespace

// True when InsertElement would take an element at `position`. A sibling needs a parent
// below the cursor's starting element: at depth 0 the starting element gets no siblings, and
// beside the root a second top-level element would never be written.
bool XmlCursor::CanInsert(InsertPosition position) const {
    if (element == nullptr || position > InsertPosition::LastChild) return false;
    if (position == InsertPosition::FirstChild || position == InsertPosition::LastChild) return true;
    return depth != 0 && element->parent != nullptr;
}

bool XmlCursor::InsertElement(XmlElement* newElement, InsertPosition position) {
    if (newElement == nullptr || !CanInsert(position)) return false;
    XmlElement** link = nullptr;
    XmlElement* parent = element->parent;
    switch (position) {
    case InsertPosition::After:
        link = &element->nextSibling;
        break;
    case InsertPosition::FirstSibling:
        link = &parent->firstChild;
        break;
    case InsertPosition::LastSibling: {
        XmlElement* last = element;
        while (last->nextSibling != nullptr) last = last->nextSibling;
        link = &last->nextSibling;
        break;
    }
    case InsertPosition::FirstChild:
    case InsertPosition::LastChild:
        parent = element;
        link = &element->firstChild;
        if (position == InsertPosition::LastChild) {
            while (*link != nullptr) link = &(*link)->nextSibling;
        }
        // Elements with children carry no text of their own.
        element->text = nullptr;
        depth = static_cast<int16_t>(depth + 1);
        break;
    }
    newElement->nextSibling = *link;
    *link = newElement;
    newElement->parent = parent;
    element = newElement;
    return true;
}

bool XmlCursor::InsertCopy(const XmlCursor& source, InsertPosition position) {
    if (document == nullptr || source.document == nullptr || !CanInsert(position)) return false;
    // The copy is complete before it is linked, so an element may be copied into its own subtree.
    XmlElement* copy = document->CopySubtree(source.element, document != source.document);
    if (copy == nullptr) return false;
    if (InsertElement(copy, position)) return true;
    ReleaseTree(document, copy);
    return false;
}

bool XmlCursor::InsertNewElement(const char* name, InsertPosition position) {
    // An element without a name could not be written back as XML.
    if (document == nullptr || name == nullptr || *name == '\0' || !CanInsert(position)) return false;
    XmlElement* created = document->AllocElement();
    if (created == nullptr) return false;
    created->name = document->CopyString(name);
    if (created->name == nullptr || !InsertElement(created, position)) {
        document->FreeElement(created);
        return false;
    }
    return true;
}

void XmlCursor::RemoveElement() {
    // The cursor's starting element and the document's root are never removed.
    if (document == nullptr || element == nullptr || depth == 0 || element->parent == nullptr) return;
    document->FreeAttributes(element);
    document->FreeSubtree(element);
    element->text = nullptr;
    XmlElement** link = &element->parent->firstChild;
    while (*link != nullptr && *link != element) link = &(*link)->nextSibling;
    if (*link != nullptr) *link = element->nextSibling;
    // The record itself stays out of the free list with its name, parent and next sibling,
    // so that the cursor can go on from it to the element that followed or to the parent.
}

void XmlCursor::RemoveChildren() {
    if (document != nullptr && element != nullptr) document->FreeSubtree(element);
}

const char* XmlCursor::GetAttribute(const char* name) const {
    if (element == nullptr || name == nullptr) return nullptr;
    const XmlAttribute* attribute = FindAttribute(element, name);
    return attribute != nullptr ? attribute->value : nullptr;
}

const char* XmlCursor::FindInheritedAttribute(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const XmlElement* at = element; at != nullptr; at = at->parent) {
        const XmlAttribute* attribute = FindAttribute(at, name);
        if (attribute != nullptr && attribute->value != nullptr) return attribute->value;
    }
    return nullptr;
}

const char* XmlCursor::SetName(const char* name) {
    if (element == nullptr || name == nullptr) return name;
    if (*name == '\0') return XmlEmptyString;
    if (Equal(element->name, name)) return element->name;
    if (document == nullptr) return nullptr;
    const char* copy = document->CopyString(name);
    if (copy != nullptr) element->name = copy;
    return copy;
}

const char* XmlCursor::SetText(const char* text) {
    if (element == nullptr || element->firstChild != nullptr) return XmlEmptyString;
    if (text == nullptr || *text == '\0') {
        element->text = nullptr;
        return XmlEmptyString;
    }
    if (Equal(element->text, text)) return element->text;
    if (document == nullptr) return nullptr;
    const char* copy = document->CopyString(text);
    if (copy != nullptr) element->text = copy;
    return copy;
}

void XmlCursor::ClearText() {
    if (element != nullptr) element->text = nullptr;
}

const char* XmlCursor::StoreAttribute(const char* name, const char* value, bool copyStrings) {
    if (element == nullptr || name == nullptr) return nullptr;
    if (value == nullptr) {
        RemoveAttribute(name);
        return XmlEmptyString;
    }
    XmlAttribute** link = FindAttributeLink(element, name);
    if (XmlAttribute* found = *link) {
        if (!copyStrings) {
            found->value = value;
            return value;
        }
        // An equal value is kept as it is and takes no pool space.
        if (Equal(found->value, value)) return found->value;
        const char* copy = document != nullptr ? document->CopyString(value) : nullptr;
        if (copy != nullptr) found->value = copy;
        return copy;
    }
    if (document == nullptr) return nullptr;
    XmlAttribute* added = document->AllocAttribute();
    if (added == nullptr) return nullptr;
    if (copyStrings) {
        added->name = document->CopyString(name);
        added->value = added->name != nullptr ? document->CopyString(value) : nullptr;
        if (added->value == nullptr) {
            document->FreeAttribute(added);
            return nullptr;
        }
    } else {
        added->name = name;
        added->value = value;
    }
    *link = added;  // the null link at the end of the chain
    return added->value;
}

const char* XmlCursor::SetAttribute(const char* name, const char* value) {
    return element != nullptr ? StoreAttribute(name, value, true) : nullptr;
}

void XmlCursor::RemoveAttribute(const char* name) {
    if (document == nullptr || element == nullptr || name == nullptr) return;
    XmlAttribute** link = FindAttributeLink(element, name);
    XmlAttribute* found = *link;
    if (found == nullptr) return;
    *link = found->next;
    document->FreeAttribute(found);
}

const char* XmlCursor::CopyAttribute(const XmlCursor& source, const char* name) {
    if (element == nullptr) return nullptr;
    // Across documents name and value are copied; a value the source lacks removes ours.
    if (document != source.document) return SetAttribute(name, source.GetAttribute(name));
    // Within one document both strings are shared; nothing to take over changes nothing.
    const XmlAttribute* attribute =
        source.element != nullptr && name != nullptr ? FindAttribute(source.element, name) : nullptr;
    if (attribute == nullptr) return nullptr;
    return StoreAttribute(attribute->name, attribute->value, false);
}

const char* XmlCursor::CopyText(const XmlCursor& source) {
    if (element == nullptr || source.element == nullptr) return nullptr;
    if (element == source.element) return element->text;
    // Copied into this document even within one document.
    return SetText(source.element->text);
}

}  // namespace klxqv
