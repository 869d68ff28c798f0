// The tests of predicate steps, by the predicate kind that compilation gave each, and the way
// names are compared.
#include "platform/Sanitizers.h"
#include "xml/xpath/Evaluation.h"

namespace klxqv {

#if defined(KLXQV_ASAN)
const bool PathNamesByWords = false;
#else
const bool PathNamesByWords = true;
#endif

namespace {

// A child of that name (with that text, when a value is given). The children are read through
// their links; the cursor stays on its element, where a visit of them would end.
bool ChildMatches(const PathStep& step, const XmlElement* element) {
    for (const XmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (!HasName(child, step)) continue;
        if (!step.value || (child->text && SameString(child->text, step.value))) return true;
    }
    return false;
}

// Some child of that name, and none of that name with an equal text.
bool ChildTextDiffers(const PathStep& step, const XmlElement* element) {
    bool named = false;
    for (const XmlElement* child = element->firstChild; child; child = child->nextSibling) {
        if (!HasName(child, step)) continue;
        if (child->text && SameString(child->text, step.value)) return false;
        named = true;
    }
    return named;
}

// An attribute of that name (with that value, when a value is given). The cursor's attribute
// position ends on the attribute found, or past the last one.
bool AttributeMatches(const PathStep& step, XmlCursor& cursor) {
    for (XmlAttribute* at = cursor.element->attributes; at; at = at->next) {
        if (SameString(at->name, step.attributeName) &&
            (!step.value || (at->value && SameString(at->value, step.value)))) {
            cursor.attribute = at;
            return true;
        }
    }
    cursor.attribute = nullptr;
    return false;
}

// An element without any attribute fails; otherwise no attribute of that name may have an equal
// value. The attribute position ends as for AttributeMatches.
bool AttributeDiffers(const PathStep& step, XmlCursor& cursor) {
    XmlAttribute* at = cursor.element->attributes;
    cursor.attribute = nullptr;
    if (!at) return false;
    for (; at; at = at->next) {
        if (SameString(at->name, step.attributeName) && at->value && SameString(at->value, step.value)) {
            cursor.attribute = at;
            return false;
        }
    }
    return true;
}

}  // namespace

bool TestPredicate(const PathStep& step, XmlCursor& cursor) {
    switch (step.predicate) {
    case PredicateChild:
    case PredicateChildText:
        return ChildMatches(step, cursor.element);
    case PredicateAttribute:
    case PredicateAttributeValue:
        return AttributeMatches(step, cursor);
    case PredicateChildTextDiffers:
        return ChildTextDiffers(step, cursor.element);
    case PredicateAttributeDiffers:
        return AttributeDiffers(step, cursor);
    case PredicateAlways:
        return true;
    default:
        return false;
    }
}

}  // namespace klxqv
