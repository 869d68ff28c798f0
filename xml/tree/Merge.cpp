// The visitor-driven merge of a source subtree into a destination subtree, and its default
// copy callback.
#include "xml/tree/XmlCursor.h"

namespace klxqv {

namespace {

// How many levels x stands above the element that corresponds to the source's element; 0 when
// level. `offset` is the source's starting depth minus x's.
int16_t Lag(const XmlCursor& source, const XmlCursor& x, int16_t offset) {
    return static_cast<int16_t>(source.depth - static_cast<int16_t>(x.depth + offset));
}

// True when a and b are one element or one is an ancestor of the other.
bool OnOneLine(const XmlElement* a, const XmlElement* b) {
    for (const XmlElement* at = a; at != nullptr; at = at->parent) {
        if (at == b) return true;
    }
    for (const XmlElement* at = b; at != nullptr; at = at->parent) {
        if (at == a) return true;
    }
    return false;
}

// Creates the `lag` elements the destination lacks: the source's element and its lag - 1
// nearest ancestors, outermost first, each the last child of the one before and given its
// data by `copy`. The ancestors are reached through parent links, so any lag works without a
// table. Stops at the first level that fails: the next one would land under the wrong parent.
bool CreateMissing(XmlCursor& destination, const XmlCursor& source, int16_t lag, bool copyStrings,
                   CopyCallback copy) {
    XmlDocument* document = destination.document;
    for (int level = lag - 1; level >= 0; --level) {
        const XmlElement* from = source.element;
        for (int up = 0; up < level && from != nullptr; ++up) from = from->parent;
        if (from == nullptr) return false;
        XmlElement* made = document->AllocElement();
        if (made == nullptr) return false;
        made->name = copyStrings && from->name != nullptr ? document->CopyString(from->name) : from->name;
        if ((made->name == nullptr && from->name != nullptr) || !destination.InsertElement(made, InsertPosition::LastChild)) {
            document->FreeElement(made);
            return false;
        }
        XmlNodeRef created;
        created.document = source.document;
        created.element = const_cast<XmlElement*>(from);
        if (!copy(created, &destination)) return false;
    }
    return true;
}

}  // namespace

bool XmlCursor::Merge(XmlCursor& source, XmlCursor* templateCursor, MergeVisitor visitor, CopyCallback copy,
                      uint32_t context) {
    XmlCursor& s = source;
    XmlCursor* t = templateCursor;
    XmlCursor& d = *this;
    if (d.element == nullptr || s.element == nullptr || visitor == nullptr) return false;
    if (t != nullptr && t->element == nullptr) return false;
    if (d.document == s.document && OnOneLine(d.element, s.element)) return false;

    const bool copyStrings = d.document != s.document;
    if (copy == nullptr) copy = CopyElementData;
    const int16_t s0 = s.depth;
    const int16_t d0 = d.depth;
    const int16_t t0 = t != nullptr ? t->depth : 0;
    const int16_t offD = static_cast<int16_t>(s0 - d0);
    const int16_t offT = static_cast<int16_t>(s0 - t0);
    uint32_t flags = MergeAccept;  // the step flags, carried from one visit to the next
    bool result = true;

    while (result) {
        // Move the source on: below an accepted element, else to the next sibling, else climb
        // (the destination and template climb with it while they are level).
        if ((flags & MergeAccept) != 0 && s.MoveToFirstChild()) {
            if (t != nullptr && (flags & MergeFallback) == 0) t->MoveToFirstChild();
        } else {
            bool ended = false;
            while (!ended) {
                if (s.depth == s0) {
                    ended = true;
                } else if (s.MoveToNextSibling()) {
                    break;
                } else {
                    if (t != nullptr && Lag(s, *t, offT) == 0) t->MoveToParent();
                    if (Lag(s, d, offD) == 0) d.MoveToParent();
                    if (!s.MoveToParent()) ended = true;
                    flags &= ~static_cast<uint32_t>(MergeAccept);
                }
            }
            if (ended) break;
        }

        // Visit: scan the template's level when it is level, else ask about the source alone.
        if (t != nullptr && Lag(s, *t, offT) == 0) {
            t->MoveToFirstSibling();
            flags = 0;
            uint32_t fallback = MergeAccept;
            for (;;) {
                uint32_t answer = visitor(&s, t, context);
                if ((answer & MergeFallback) != 0) {
                    fallback |= answer;
                } else {
                    flags |= answer;
                }
                if ((flags & MergeAccept) != 0 || !t->MoveToNextSibling()) break;
            }
            if ((flags & MergeAccept) == 0 && (fallback & MergeFallback) != 0) {
                flags = fallback & ~static_cast<uint32_t>(MergeAccept);
            }
        } else {
            flags = visitor(&s, nullptr, context);
        }

        if ((flags & MergeAccept) != 0) {
            // Bring the destination to the source's level.
            bool level = false;
            int16_t lag = Lag(s, d, offD);
            if (lag == 1) {
                level = d.MoveToFirstChild();
            } else if (lag == 0 && d.element != nullptr) {
                // Removals may have emptied this level; then the destination stands above it
                // (as over an element without children) instead of on no element at all.
                if (d.element->parent != nullptr && d.element->parent->firstChild == nullptr) {
                    d.MoveToParent();
                } else {
                    d.MoveToFirstSibling();
                    level = true;
                }
            }
            if (level) {
                uint32_t answer = 0;
                for (;;) {
                    answer = visitor(&s, &d, 0);
                    if ((answer & MergeAccept) != 0 || !d.MoveToNextSibling()) break;
                }
                if ((answer & MergeAccept) != 0) {
                    if ((answer & MergeCopy) != 0) copy(s, &d);
                    if ((answer & MergeRemoveChildren) != 0) d.RemoveChildren();
                    if ((answer & MergeRemove) != 0) d.RemoveElement();
                    flags |= answer & MergeStop;
                } else {
                    d.MoveToParent();
                }
            }
            lag = Lag(s, d, offD);
            if ((flags & MergeCreatePath) != 0 && lag > 0 && !CreateMissing(d, s, lag, copyStrings, copy)) {
                result = false;
            }
            if ((flags & MergeSkipChildren) != 0) flags &= ~static_cast<uint32_t>(MergeAccept);
        }
        if ((flags & MergeStop) != 0) break;
    }

    // Bring each cursor back up to its starting depth unless the last step flags keep it.
    if ((flags & MergeKeepSource) == 0) {
        while (s.depth > s0 && s.MoveToParent()) {
        }
    }
    if (t != nullptr && (flags & MergeKeepTemplate) == 0) {
        while (t->depth > t0 && t->MoveToParent()) {
        }
    }
    if ((flags & MergeKeepDestination) == 0) {
        while (d.depth > d0 && d.MoveToParent()) {
        }
    }
    return result;
}

bool CopyElementData(const XmlNodeRef& source, XmlCursor* destination) {
    if (destination == nullptr || destination->element == nullptr || source.element == nullptr) return false;
    XmlCursor from;
    from.Place(source.document, source.element);
    // An element with children keeps its text (CopyText then changes nothing); a null result
    // means the text copy was refused, which must not pass for a copy.
    if (destination->CopyText(from) == nullptr && source.element != destination->element) return false;
    const bool copyStrings = source.document != destination->document;
    for (const XmlAttribute* attribute = source.element->attributes; attribute != nullptr;
         attribute = attribute->next) {
        if (destination->StoreAttribute(attribute->name, attribute->value, copyStrings) == nullptr) return false;
    }
    return true;
}

}  // namespace klxqv
