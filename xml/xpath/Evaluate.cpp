// Evaluation of compiled steps: mutually recursive procedures over a step iterator and the
// query's cursor. The recursion follows the steps of the expression, which are few; walks over
// descendants are iterative, so a tree of any depth is safe. Every procedure leaves the cursor
// on the element it was called on (its attribute position may change).

#include "xml/xpath/XPathQuery.h"

namespace klxqv {

namespace {

// Exact byte comparison of two NUL-terminated strings. Names and values are short, so a
// plain loop beats a call.
inline bool Same(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

// The element's name as XmlNodeRef::Name gives it ("" for none).
inline const char* NameOf(const XmlElement* element) { return element->name ? element->name : XmlEmptyString; }

// The element after `element` in document order below `top`, its depth kept in `depth`; null
// when the walk has left `top`'s subtree. Through the links: any depth, no stack.
inline XmlElement* NextBelow(XmlElement* element, int16_t& depth, const XmlElement* top) {
    if (element->firstChild) {
        depth = int16_t(depth + 1);
        return element->firstChild;
    }
    while (!element->nextSibling) {
        element = element->parent;
        depth = int16_t(depth - 1);
        if (element == top) return nullptr;
    }
    return element->nextSibling;
}

}  // namespace

void XPathQuery::Evaluate() {
    errorCode = PathNoMatch;
    steps.Rewind();
    PathStep* step = steps.Current();
    if (!step) return;
    XmlCursor& cursor = *context;
    if (step->absolute) cursor.MoveToRoot();
    // A cursor that stands on no element selects nothing.
    if (!cursor.Element()) return;
    auto hit = [this](bool matched) {
        if (matched) errorCode = PathNoError;
    };
    switch (step->axis) {
    case AxisChild:
        hit(MatchChildren(steps, cursor));
        break;
    case AxisAttribute:
        hit(MatchAttributeStep(steps, cursor));
        break;
    case AxisParent:
        hit(MatchStep(steps, cursor));
        break;
    case AxisDescendantOrSelf:
        steps.Advance();
        // One walk visits each element once: when it can select only the elements it
        // visits, and the list starts empty, no selection can be a repeat.
        freshWalk = results->Count() == 0 && SelectsVisitedOnly(steps);
        hit(MatchDescendants(steps, cursor));
        freshWalk = 0;
        break;
    case AxisSelf:
        steps.Advance();
        hit(MatchStep(steps, cursor));
        break;
    case AxisDescendant:
        steps.Advance();
        // The children's subtrees are disjoint, so this holds as for a single walk.
        freshWalk = results->Count() == 0 && SelectsVisitedOnly(steps);
        if (cursor.MoveToFirstChild()) {
            do {
                hit(MatchDescendants(steps, cursor));
            } while (cursor.MoveToNextSibling());
        }
        freshWalk = 0;
        break;
    case AxisAncestorOrSelf:
    case AxisAncestor:
        steps.Advance();
        if (step->axis == AxisAncestorOrSelf) MatchStep(steps, cursor);
        while (cursor.MoveToParent()) MatchStep(steps, cursor);
        if (results->Count() > 0) errorCode = PathNoError;
        break;
    case AxisFollowingSibling: {
        steps.Advance();
        XmlCursor mark = cursor;
        if (cursor.MoveToParent()) {
            cursor.MoveToFirstChild();
            while (!cursor.IsSameElement(mark) && cursor.MoveToNextSibling()) {
            }
            while (cursor.MoveToNextSibling()) hit(MatchStep(steps, cursor));
        }
        break;
    }
    case AxisPrecedingSibling: {
        steps.Advance();
        XmlCursor mark = cursor;
        if (cursor.MoveToParent()) {
            cursor.MoveToFirstChild();
            while (!cursor.IsSameElement(mark)) {
                hit(MatchStep(steps, cursor));
                if (!cursor.MoveToNextSibling()) break;
            }
        }
        break;
    }
    default:
        break;
    }
}

bool XPathQuery::MatchStep(StepIterator it, XmlCursor& cursor) {
    for (;;) {
        PathStep* step = it.Current();
        if (!step) return false;
        if (step->axis == AxisParent) {
            XmlElement* element = cursor.element;
            int16_t depth = cursor.depth;
            if (!cursor.MoveToParent()) return false;
            bool matched;
            if (it.Advance()) {
                // The next step is tested at the parent itself.
                matched = MatchStep(it, cursor);
            } else {
                results->Add(cursor);
                matched = true;
            }
            // Back onto the starting element: where a walk down from the parent to it would end,
            // without the walk.
            cursor.element = element;
            cursor.depth = depth;
            return matched;
        }
        if (step->axis == AxisDescendantOrSelf) return it.Advance() && MatchDescendants(it, cursor);
        if (step->axis == AxisAttribute) return MatchAttributeStep(it, cursor);
        switch (step->kind) {
        case LexOpenBracket:
        case LexEquals:
        case LexNotEquals:
            // Steps after a predicate are not used.
            if (!(step->kind == LexNotEquals ? TestNotEqual(it, cursor) : TestPredicate(it, cursor))) return false;
            results->Add(cursor);
            return true;
        case LexName:
            if (!Same(NameOf(cursor.element), step->name)) return false;
            return MatchAfterName(it, cursor);
        case LexWildcard: {
            if (PredicateFollows(it)) {
                // The predicate is tested at this element itself.
                it.Advance();
                continue;
            }
            bool matched = MatchChildren(it, cursor);
            if (matched && it.Advance()) continue;
            return matched;
        }
        default:
            // An axis step in the middle of a path, a step written as a number.
            return false;
        }
    }
}

bool XPathQuery::SelectsVisitedOnly(StepIterator it) {
    const PathStep* step = it.Current();
    if (!step || step->kind != LexName || step->axis != AxisChild) return false;
    if (!it.Advance()) return true;
    // A predicate step selects the element it is tested at (MatchStep), and nothing else.
    step = it.Current();
    return step->axis == AxisSelf &&
           (step->kind == LexOpenBracket || step->kind == LexEquals || step->kind == LexNotEquals);
}

bool XPathQuery::MatchAfterName(StepIterator it, XmlCursor& cursor) {
    if (!it.Advance()) {
        results->Add(cursor);
        return true;
    }
    // MatchChildren declines attribute and predicate steps at once; they are not offered.
    int32_t axis = it.Current()->axis;
    if (axis != AxisAttribute && axis != AxisSelf && MatchChildren(it, cursor)) return true;
    // No child matched the next step: it is tested at this element itself.
    return MatchStep(it, cursor);
}

bool XPathQuery::MatchChildren(StepIterator it, XmlCursor& cursor) {
    PathStep* step = it.Current();
    if (!step || step->axis == AxisAttribute || step->axis == AxisSelf) return false;
    XmlElement* parent = cursor.element;
    XmlElement* child = parent->firstChild;
    int16_t depth = cursor.depth;
    if (step->kind == LexWildcard && !it.Advance()) {
        // A trailing wildcard selects every child.
        if (!child) return false;
        cursor.depth = int16_t(depth + 1);
        for (; child; child = child->nextSibling) {
            cursor.element = child;
            results->Add(cursor);
        }
        cursor.element = parent;
        cursor.depth = depth;
        return true;
    }
    // After a wildcard the following step is tested at the children themselves; any other
    // step is tested at each child with the step itself.
    if (step->kind != LexWildcard && step->position == 0) return false;
    if (!child) return false;
    // The children are visited through their links, the cursor placed on each as
    // MoveToFirstChild and MoveToNextSibling would place it.
    bool matched = false;
    for (; child; child = child->nextSibling) {
        cursor.element = child;
        cursor.depth = int16_t(depth + 1);
        if (MatchStep(it, cursor)) matched = true;
    }
    cursor.element = parent;
    cursor.depth = depth;
    return matched;
}

bool XPathQuery::MatchDescendants(StepIterator it, XmlCursor& cursor) {
    // Pre-order walk of the element's subtree through the links, each element before its
    // descendants, the cursor placed on each as the moves of a walk would place it. The walk
    // ends when it climbs back onto its starting element (compared by identity: the 16-bit
    // depth may wrap in a deep tree).
    if (freshWalk) return SelectNamedDescendants(it, cursor);
    XmlElement* start = cursor.element;
    int16_t startDepth = cursor.depth;
    // A name step fails at once on an element of another name, so such elements are passed
    // over without testing the step.
    const PathStep* step = it.Current();
    const char* only = step && step->kind == LexName && step->axis == AxisChild ? step->name : nullptr;
    bool matched = only ? Same(NameOf(start), only) && MatchAfterName(it, cursor) : MatchStep(it, cursor);
    XmlElement* element = start->firstChild;
    int16_t depth = int16_t(startDepth + 1);
    while (element) {
        if (!only || Same(NameOf(element), only)) {
            cursor.element = element;
            cursor.depth = depth;
            if (only ? MatchAfterName(it, cursor) : MatchStep(it, cursor)) matched = true;
        }
        element = NextBelow(element, depth, start);
    }
    cursor.element = start;
    cursor.depth = startDepth;
    return matched;
}

bool XPathQuery::SelectNamedDescendants(StepIterator it, XmlCursor& cursor) {
    // The walk of MatchDescendants for a name step that is last or followed by a predicate
    // (SelectsVisitedOnly): an element of that name is selected outright, or when the
    // predicate holds at it, as MatchAfterName and MatchStep would decide.
    const char* name = it.Current()->name;
    StepIterator rest = it;
    const PathStep* predicate = rest.Advance() ? rest.Current() : nullptr;
    bool matched = false;
    auto visit = [&]() {
        if (predicate && !(predicate->kind == LexNotEquals ? NotEqualHolds(predicate, cursor)
                                                            : PredicateHolds(predicate, cursor))) {
            return;
        }
        results->AddNew(cursor);
        matched = true;
    };
    XmlElement* start = cursor.element;
    int16_t startDepth = cursor.depth;
    if (Same(NameOf(start), name)) visit();
    XmlElement* element = start->firstChild;
    int16_t depth = int16_t(startDepth + 1);
    while (element) {
        if (Same(NameOf(element), name)) {
            cursor.element = element;
            cursor.depth = depth;
            visit();
        }
        element = NextBelow(element, depth, start);
    }
    cursor.element = start;
    cursor.depth = startDepth;
    return matched;
}

bool XPathQuery::MatchAttributeStep(StepIterator it, XmlCursor& cursor) {
    PathStep* step = it.Current();
    if (!step || !step->attributeName) return false;
    bool matched = false;
    const char* name;
    const char* value;
    for (bool more = cursor.FirstAttribute(&name, &value); more; more = cursor.NextAttribute(&name, &value)) {
        if (!Same(name, step->attributeName)) continue;
        if (step->value && value && !Same(value, step->value)) continue;
        if (it.Advance()) {
            // The following step applies to the element's children. Their own attribute tests
            // move the cursor's attribute position, so it is kept and put back for the visit
            // of this element's remaining attributes.
            XmlAttribute* at = cursor.attribute;
            matched = MatchChildren(it, cursor);
            cursor.attribute = at;
        } else {
            results->Add(cursor);
            matched = true;
        }
    }
    return matched;
}

bool XPathQuery::TestPredicate(StepIterator it, XmlCursor& cursor) { return PredicateHolds(it.Current(), cursor); }

bool XPathQuery::PredicateHolds(const PathStep* step, XmlCursor& cursor) {
    if (step->name) {
        // A child of that name (with that text, when a value is given). The children are read
        // through their links; the cursor stays on its element, where the visit would end.
        for (const XmlElement* child = cursor.element->firstChild; child; child = child->nextSibling) {
            if (!Same(NameOf(child), step->name)) continue;
            if (!step->value || (child->text && Same(child->text, step->value))) return true;
        }
        return false;
    }
    if (step->attributeName) {
        // The cursor's attribute position ends on the attribute found, or past the last one.
        for (XmlAttribute* at = cursor.element->attributes; at; at = at->next) {
            if (Same(at->name, step->attributeName) && (!step->value || (at->value && Same(at->value, step->value)))) {
                cursor.attribute = at;
                return true;
            }
        }
        cursor.attribute = nullptr;
        return false;
    }
    return step->position != 0;
}

bool XPathQuery::TestNotEqual(StepIterator it, XmlCursor& cursor) { return NotEqualHolds(it.Current(), cursor); }

bool XPathQuery::NotEqualHolds(const PathStep* step, XmlCursor& cursor) {
    if (step->name && step->value) {
        // Some child of that name, and none of that name with an equal text.
        bool named = false;
        for (const XmlElement* child = cursor.element->firstChild; child; child = child->nextSibling) {
            if (!Same(NameOf(child), step->name)) continue;
            if (child->text && Same(child->text, step->value)) return false;
            named = true;
        }
        return named;
    }
    if (step->attributeName && step->value) {
        // An element without any attribute fails; otherwise no attribute of that name may have
        // an equal value. The attribute position ends as for TestPredicate.
        XmlAttribute* at = cursor.element->attributes;
        cursor.attribute = nullptr;
        if (!at) return false;
        for (; at; at = at->next) {
            if (Same(at->name, step->attributeName) && at->value && Same(at->value, step->value)) {
                cursor.attribute = at;
                return false;
            }
        }
        return true;
    }
    return true;
}

bool XPathQuery::PredicateFollows(StepIterator it) {
    if (!it.Advance()) return false;
    int32_t kind = it.Current()->kind;
    return kind == LexOpenBracket || kind == LexEquals || kind == LexNotEquals;
}

}  // namespace klxqv
