/*
 * Walks the compiled steps over the element tree by mutual recursion and records each element they
 * select. Evaluate sets up an Evaluation, and Run picks the starting procedure from the axis of
 * the first step. MatchStep then tests a step at the cursor's element and hands on to the
 * procedures for children, descendants and attributes. These share one cursor, and each puts it
 * back on its element before it returns, because its caller goes on from there. Selections go into
 * the outcome through Add, while the returned bool only steers the callers.
 */
#include "tests/xml/xpath/ReferenceEvaluation.h"

#include <cstring>

using namespace klxqv;

namespace reference {

namespace {

bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A predicate step carries its comparison as its kind: not-equals goes to TestNotEqual, the other
// two to TestPredicate.
bool IsPredicateKind(int32_t kind) { return kind == LexOpenBracket || kind == LexEquals || kind == LexNotEquals; }

struct Evaluation {
    // Borrowed pointers into the query's step list, so the query must outlive the evaluation.
    std::vector<const PathStep*> steps;
    XmlCursor cursor;
    Outcome outcome;
    bool mended;
    uint64_t budget;

    const PathStep* At(size_t i) const { return i < steps.size() ? steps[i] : nullptr; }
    bool HasNext(size_t i) const { return i + 1 < steps.size(); }

    // Charges one procedure call. With a budget of 2 the third call is refused and marks the
    // outcome unfinished. Callers see only false and carry on with their loops, but each further
    // call is refused too, so the run soon ends.
    bool Spend() {
        if (budget == 0) {
            outcome.finished = false;
            return false;
        }
        --budget;
        return true;
    }

    // anySelected is set before the search for a repeat, so selecting a listed element again still
    // counts. The list keeps the cursor copy of the first selection.
    void Add() {
        outcome.anySelected = true;
        for (const XmlCursor& listed : outcome.selected) {
            if (listed.element == cursor.element) return;
        }
        outcome.selected.push_back(cursor);
    }

    // Moves onto the element's parent and back, as the rules move the cursor.
    bool MatchStep(size_t i);
    bool MatchAfterName(size_t i);
    bool MatchChildren(size_t i);
    bool MatchDescendants(size_t i);
    bool MatchAttributeStep(size_t i);
    bool TestPredicate(const PathStep* step);
    bool TestNotEqual(const PathStep* step);
    bool PredicateFollows(size_t i) const { return HasNext(i) && IsPredicateKind(steps[i + 1]->kind); }
    void Run();
};

// Tests step i at the cursor's element. The loop lets a wildcard pass on to the next step at the
// same element without a new call, and so without charging the budget.
bool Evaluation::MatchStep(size_t i) {
    if (!Spend()) return false;
    for (;;) {
        const PathStep* step = At(i);
        if (!step) return false;
        if (step->axis == AxisParent) {
            XmlCursor save = cursor;
            if (!cursor.MoveToParent()) return false;
            bool matched;
            if (HasNext(i)) {
                // The next step is tested at the parent itself, not at its children, so "../r"
                // from a child of r selects r.
                matched = MatchStep(i + 1);
            } else {
                Add();
                matched = true;
            }
            cursor.MoveToFirstChild();
            while (!cursor.IsSameElement(save)) cursor.MoveToNextSibling();
            return matched;
        }
        if (step->axis == AxisDescendantOrSelf) return HasNext(i) && MatchDescendants(i + 1);
        if (step->axis == AxisAttribute) return MatchAttributeStep(i);
        // A predicate ends the path: the element is selected at once and later steps are never
        // looked at.
        if (IsPredicateKind(step->kind)) {
            if (!(step->kind == LexNotEquals ? TestNotEqual(step) : TestPredicate(step))) return false;
            Add();
            return true;
        }
        if (step->kind == LexName) {
            if (!Same(cursor.Name(), step->name)) return false;
            return MatchAfterName(i);
        }
        if (step->kind == LexWildcard) {
            if (PredicateFollows(i)) {
                ++i;
                continue;
            }
            bool matched = MatchChildren(i);
            if (matched && HasNext(i)) {
                if (!mended) {
                    ++i;
                    continue;
                }
                // Called for what it may select at this element; its result is dropped, since the
                // children have already matched.
                MatchStep(i + 1);
                return true;
            }
            return matched;
        }
        return false;
    }
}

bool Evaluation::MatchAfterName(size_t i) {
    if (!HasNext(i)) {
        Add();
        return true;
    }
    // Children come first, and the element itself is tried only when none of them match. In "a/a",
    // an a without a child a is therefore selected itself.
    if (MatchChildren(i + 1)) return true;
    return MatchStep(i + 1);
}

bool Evaluation::MatchChildren(size_t i) {
    if (!Spend()) return false;
    const PathStep* step = At(i);
    if (!step || step->axis == AxisAttribute || step->axis == AxisSelf) return false;
    if (step->kind == LexWildcard) {
        if (!HasNext(i)) {
            if (!cursor.MoveToFirstChild()) return false;
            do {
                Add();
            } while (cursor.MoveToNextSibling());
            cursor.MoveToParent();
            return true;
        }
        ++i;
    } else if (step->position == 0) {
        return false;
    }
    if (!cursor.MoveToFirstChild()) return false;
    bool matched = false;
    // The loop does not stop at a match, because every child may add selections of its own.
    do {
        if (MatchStep(i)) matched = true;
    } while (cursor.MoveToNextSibling());
    cursor.MoveToParent();
    return matched;
}

// Visits the element before its children, so selections come in document order. One call is nested
// per tree level.
bool Evaluation::MatchDescendants(size_t i) {
    if (!Spend()) return false;
    bool matched = MatchStep(i);
    if (cursor.MoveToFirstChild()) {
        do {
            if (MatchDescendants(i)) matched = true;
        } while (cursor.MoveToNextSibling());
        cursor.MoveToParent();
    }
    return matched;
}

bool Evaluation::MatchAttributeStep(size_t i) {
    if (!Spend()) return false;
    const PathStep* step = At(i);
    if (!step->attributeName) return false;
    bool matched = false;
    const char* name;
    const char* value;
    for (bool more = cursor.FirstAttribute(&name, &value); more; more = cursor.NextAttribute(&name, &value)) {
        if (!Same(name, step->attributeName)) continue;
        // Values are compared only when both exist; a step without a value accepts any attribute
        // of that name.
        if (step->value && value && !Same(value, step->value)) continue;
        if (HasNext(i)) {
            // The index moves on with each matching attribute. For "@x/b/@y" and an element with
            // two x, the first x tries b at the children and the second tries "@y", which
            // MatchChildren declines.
            ++i;
            // Predicates tested at the children move the cursor's attribute, so it is put back
            // afterwards for NextAttribute to go on from this one.
            XmlAttribute* at = cursor.attribute;
            bool children = MatchChildren(i);
            matched = mended ? matched || children : children;
            cursor.attribute = at;
        } else {
            Add();
            matched = true;
        }
    }
    return matched;
}

bool Evaluation::TestPredicate(const PathStep* step) {
    if (step->name) {
        // A copy walks the children, so the shared cursor stays on its element.
        XmlCursor child = cursor;
        if (!child.MoveToFirstChild()) return false;
        do {
            // In a do-while loop, continue jumps to the condition, so the walk still moves on to
            // the next sibling.
            if (!Same(child.Name(), step->name)) continue;
            if (!step->value || (child.Text() && Same(child.Text(), step->value))) return true;
        } while (child.MoveToNextSibling());
        return false;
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

// With a child name, at least one such child must exist and none may have the given text. With an
// attribute name, the element needs some attribute, but not one of that name: "[@zz!='v']" holds
// on an element that has only k and m.
bool Evaluation::TestNotEqual(const PathStep* step) {
    if (step->name && step->value) {
        XmlCursor child = cursor;
        if (!child.MoveToFirstChild()) return false;
        bool named = false;
        do {
            if (!Same(child.Name(), step->name)) continue;
            if (child.Text() && Same(child.Text(), step->value)) return false;
            named = true;
        } while (child.MoveToNextSibling());
        return named;
    }
    if (step->attributeName && step->value) {
        const char* name;
        const char* value;
        bool any = cursor.FirstAttribute(&name, &value);
        if (!any) return false;
        for (; any; any = cursor.NextAttribute(&name, &value)) {
            if (Same(name, step->attributeName) && value && Same(value, step->value)) return false;
        }
        return true;
    }
    return true;
}

void Evaluation::Run() {
    if (steps.empty()) return;
    const PathStep* first = steps[0];
    if (first->absolute) cursor.MoveToRoot();
    if (!cursor.Element()) return;
    // An axis on the first step applies to the step after it. When there is none, the first step
    // itself is tested.
    size_t next = steps.size() > 1 ? 1 : 0;
    auto hit = [this](bool matched) {
        if (matched) outcome.hit = true;
    };
    switch (first->axis) {
    case AxisChild:
        hit(MatchChildren(0));
        break;
    case AxisAttribute:
        hit(MatchAttributeStep(0));
        break;
    case AxisParent:
        hit(MatchStep(0));
        break;
    case AxisDescendantOrSelf:
        hit(MatchDescendants(next));
        break;
    case AxisSelf:
        hit(MatchStep(next));
        break;
    case AxisDescendant:
        // The starting element is left out. The cursor is not moved back, so it ends on the last
        // child, and the caller sees that in outcome.after.
        if (cursor.MoveToFirstChild()) {
            do {
                hit(MatchDescendants(next));
            } while (cursor.MoveToNextSibling());
        }
        break;
    case AxisAncestorOrSelf:
    case AxisAncestor:
        // Results on the ancestor axes do not go into hit; their selections show only in the
        // outcome's list and anySelected. The climb goes from the nearest ancestor up and leaves
        // the cursor on the root.
        if (first->axis == AxisAncestorOrSelf) MatchStep(next);
        while (cursor.MoveToParent()) MatchStep(next);
        break;
    case AxisFollowingSibling: {
        // The mark is found again from the first child, and the siblings behind it are tested. The
        // cursor ends on the last sibling, or stays put at the root, which has no parent.
        XmlCursor mark = cursor;
        if (cursor.MoveToParent()) {
            cursor.MoveToFirstChild();
            while (!cursor.IsSameElement(mark) && cursor.MoveToNextSibling()) {
            }
            while (cursor.MoveToNextSibling()) hit(MatchStep(next));
        }
        break;
    }
    case AxisPrecedingSibling: {
        XmlCursor mark = cursor;
        if (cursor.MoveToParent()) {
            cursor.MoveToFirstChild();
            // Tests the siblings from the first up to the mark, which is excluded, so the cursor
            // ends where it began.
            while (!cursor.IsSameElement(mark)) {
                hit(MatchStep(next));
                if (!cursor.MoveToNextSibling()) break;
            }
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

Outcome Evaluate(const XPathQuery& query, const XmlCursor& cursor, bool mended, uint64_t budget) {
    Evaluation evaluation;
    for (uint32_t i = 0; i < query.steps.count; ++i) evaluation.steps.push_back(&query.steps[i]);
    evaluation.cursor = cursor;
    evaluation.mended = mended;
    evaluation.budget = budget;
    evaluation.Run();
    evaluation.outcome.after = evaluation.cursor;
    return evaluation.outcome;
}

}  // namespace reference
