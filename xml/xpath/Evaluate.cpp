// Evaluation of compiled steps: mutually recursive procedures over a step iterator and the
// query's cursor. The recursion follows the steps of the expression, which are few; walks over
// descendants are iterative, so a tree of any depth is safe. Every procedure leaves the cursor
// on the element it was called on (its attribute position may change).
#include <cstring>

#include "xml/xpath/XPathQuery.h"

namespace {

inline bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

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
        hit(MatchDescendants(steps, cursor));
        break;
    case AxisSelf:
        steps.Advance();
        hit(MatchStep(steps, cursor));
        break;
    case AxisDescendant:
        steps.Advance();
        if (cursor.MoveToFirstChild()) {
            do {
                hit(MatchDescendants(steps, cursor));
            } while (cursor.MoveToNextSibling());
        }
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
            if (!Same(cursor.Name(), step->name)) return false;
            if (!it.Advance()) {
                results->Add(cursor);
                return true;
            }
            if (MatchChildren(it, cursor)) return true;
            // No child matched the next step: it is tested at this element itself.
            continue;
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

bool XPathQuery::MatchChildren(StepIterator it, XmlCursor& cursor) {
    PathStep* step = it.Current();
    if (!step || step->axis == AxisAttribute || step->axis == AxisSelf) return false;
    if (step->kind == LexWildcard && !it.Advance()) {
        // A trailing wildcard selects every child.
        if (!cursor.MoveToFirstChild()) return false;
        do {
            results->Add(cursor);
        } while (cursor.MoveToNextSibling());
        cursor.MoveToParent();
        return true;
    }
    // After a wildcard the following step is tested at the children themselves; any other
    // step is tested at each child with the step itself.
    if (step->kind != LexWildcard && step->position == 0) return false;
    if (!cursor.MoveToFirstChild()) return false;
    bool matched = false;
    do {
        if (MatchStep(it, cursor)) matched = true;
    } while (cursor.MoveToNextSibling());
    cursor.MoveToParent();
    return matched;
}

bool XPathQuery::MatchDescendants(StepIterator it, XmlCursor& cursor) {
    // Pre-order walk of the element's subtree: each element before its descendants. The walk
    // ends when it climbs back onto its starting element (compared by identity: the 16-bit
    // depth may wrap in a deep tree).
    XmlElement* start = cursor.element;
    bool matched = MatchStep(it, cursor);
    if (!cursor.MoveToFirstChild()) return matched;
    for (;;) {
        if (MatchStep(it, cursor)) matched = true;
        if (cursor.MoveToFirstChild()) continue;
        while (!cursor.MoveToNextSibling()) {
            cursor.MoveToParent();
            if (cursor.element == start) return matched;
        }
    }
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

bool XPathQuery::TestPredicate(StepIterator it, XmlCursor& cursor) {
    PathStep* step = it.Current();
    if (step->name) {
        // A child of that name (with that text, when a value is given).
        if (!cursor.MoveToFirstChild()) return false;
        bool found = false;
        do {
            if (!Same(cursor.Name(), step->name)) continue;
            const char* text = cursor.Text();
            if (!step->value || (text && Same(text, step->value))) {
                found = true;
                break;
            }
        } while (cursor.MoveToNextSibling());
        cursor.MoveToParent();
        return found;
    }
    if (step->attributeName) {
        const char* name;
        const char* value;
        for (bool more = cursor.FirstAttribute(&name, &value); more; more = cursor.NextAttribute(&name, &value)) {
            if (Same(name, step->attributeName) && (!step->value || (value && Same(value, step->value)))) return true;
        }
        return false;
    }
    return step->position != 0;
}

bool XPathQuery::TestNotEqual(StepIterator it, XmlCursor& cursor) {
    PathStep* step = it.Current();
    if (step->name && step->value) {
        // Some child of that name, and none of that name with an equal text.
        if (!cursor.MoveToFirstChild()) return false;
        bool named = false;
        bool equal = false;
        do {
            if (!Same(cursor.Name(), step->name)) continue;
            named = true;
            const char* text = cursor.Text();
            if (text && Same(text, step->value)) {
                equal = true;
                break;
            }
        } while (cursor.MoveToNextSibling());
        cursor.MoveToParent();
        return named && !equal;
    }
    if (step->attributeName && step->value) {
        // An element without any attribute fails; otherwise no attribute of that name may have
        // an equal value.
        const char* name;
        const char* value;
        bool more = cursor.FirstAttribute(&name, &value);
        if (!more) return false;
        for (; more; more = cursor.NextAttribute(&name, &value)) {
            if (Same(name, step->attributeName) && value && Same(value, step->value)) return false;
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
