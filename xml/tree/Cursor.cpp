// Cursor placing, moves, the stackless depth-first walk, attribute iteration and queries.
#include "xml/tree/XmlCursor.h"

namespace klxqv {

XmlNodeRef::XmlNodeRef() : document(nullptr), element(nullptr) {}

XmlNodeRef::XmlNodeRef(XmlDocument* document_) : document(document_), element(nullptr) {
    // Only this constructor clears pathErrorCode; Attach and Place leave it as it is.
    if (document_ != nullptr) {
        element = document_->root;
        document_->pathErrorCode = 0;
    }
}

const char* XmlNodeRef::Name() const {
    // A missing element or name reads as the empty string, so callers can compare without a null
    // test; Text gives null instead.
    if (element == nullptr || element->name == nullptr) return XmlEmptyString;
    return element->name;
}

const char* XmlNodeRef::Text() const { return element != nullptr ? element->text : nullptr; }

bool XmlNodeRef::HasChildren() const { return element != nullptr && element->firstChild != nullptr; }

void* XmlNodeRef::UserData() const {
    // The address directly behind the element's record; nothing is read here.
    return element != nullptr ? static_cast<void*>(element + 1) : nullptr;
}

XmlCursor::XmlCursor() : XmlNodeRef(), depth(0), walkBase(0), walkDown(0), walkWraps(0), attribute(nullptr) {}

// walkWraps sits in what was padding: three pointers and four 16-bit fields on every target.
static_assert(sizeof(XmlCursor) == 3 * sizeof(void*) + 4 * sizeof(int16_t), "the cursor's size changed");

// Depth 0 makes the given element the starting element, which RemoveElement won't remove and which
// gets no siblings from InsertElement.
void XmlCursor::Place(XmlDocument* document_, XmlElement* element_) {
    document = document_;
    element = element_;
    depth = 0;
}

bool XmlCursor::Attach(XmlDocument* document_) {
    if (document_ == nullptr || document_->root == nullptr) return false;
    document = document_;
    element = document_->root;
    depth = 0;
    return true;
}

// The walk's fields stay behind, so a walk on the copy needs its own BeginWalk.
void XmlCursor::CopyPosition(const XmlCursor& other) {
    document = other.document;
    element = other.element;
    depth = other.depth;
    attribute = other.attribute;
}

bool XmlCursor::MoveToRoot() {
    // Reset even when the move fails and the element stays.
    depth = 0;
    if (document == nullptr || document->root == nullptr) return false;
    element = document->root;
    return true;
}

bool XmlCursor::MoveToFirstChild() {
    if (element == nullptr || element->firstChild == nullptr) return false;
    element = element->firstChild;
    // Wraps from 32767 to -32768 in a very deep tree; WalkNext and the merge both allow for this.
    depth = static_cast<int16_t>(depth + 1);
    return true;
}

bool XmlCursor::MoveToNextSibling() {
    if (element == nullptr || element->nextSibling == nullptr) return false;
    element = element->nextSibling;
    return true;
}

// Not stopped at the starting element: from depth 0 it climbs on to -1, so callers bound the climb
// themselves.
bool XmlCursor::MoveToParent() {
    if (element == nullptr || element->parent == nullptr) return false;
    element = element->parent;
    depth = static_cast<int16_t>(depth - 1);
    return true;
}

bool XmlCursor::MoveToFirstSibling() {
    // After RemoveElement has emptied a level, firstChild is null and the cursor ends up on no
    // element.
    if (element != nullptr && element->parent != nullptr) element = element->parent->firstChild;
    return true;
}

XmlWalk XmlCursor::BeginWalk() {
    walkBase = depth;
    walkWraps = 0;
    if (!MoveToFirstChild()) return WalkDone;
    walkDown = 1;
    return WalkEnter;
}

// The walk is back on its start when depth equals walkBase and no whole 65,536 levels lie
// between: walkWraps counts the levels where depth met walkBase again on the way down.
XmlWalk XmlCursor::WalkNext() {
    // Nonzero means the current element was just entered and its children come next. For a start
    // with children B and C the results are enter B, leave B, enter C, leave C, done.
    if (walkDown != 0) {
        if (!MoveToFirstChild()) {
            walkDown = 0;
            return WalkLeave;
        }
        // With walkBase 0, the level 65,536 below the start reads depth 0 again and is counted
        // here.
        if (depth == walkBase) ++walkWraps;
        return WalkEnter;
    }
    if (MoveToNextSibling()) {
        walkDown = 1;
        return WalkEnter;
    }
    // Taken before MoveToParent changes depth. Without the matching decrement, the start would
    // pass for a wrapped level and the walk would run on into its siblings.
    const bool leavingWrap = depth == walkBase && walkWraps != 0;
    if (!MoveToParent()) return WalkDone;
    if (leavingWrap) --walkWraps;
    if (depth == walkBase && walkWraps == 0) {
        // A further WalkNext then walks the same subtree again.
        walkDown = 1;
        return WalkDone;
    }
    return WalkLeave;
}

bool XmlCursor::CurrentAttribute(const char** name, const char** value) const {
    // On false, neither output is written.
    if (attribute == nullptr) return false;
    *name = attribute->name;
    *value = attribute->value;
    return true;
}

bool XmlCursor::FirstAttribute(const char** name, const char** value) {
    if (element == nullptr) return false;
    attribute = element->attributes;
    return CurrentAttribute(name, value);
}

bool XmlCursor::NextAttribute(const char** name, const char** value) {
    if (attribute == nullptr) return false;
    // Follows the chain chosen by FirstAttribute, even if the cursor has since moved to another
    // element.
    attribute = attribute->next;
    return CurrentAttribute(name, value);
}

}  // namespace klxqv
