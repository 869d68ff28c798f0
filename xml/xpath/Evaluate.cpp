// Evaluation of compiled steps: the axis of the first step, and the steps whose test at an
// element selects at once; everything else goes to the procedures (Procedures.cpp) or to a
// shortcut for the whole expression (Shortcuts.cpp). See Evaluation.h.
#include <cstring>
#include <new>

#include "xml/xpath/Evaluation.h"
#include "xml/xpath/XPathQuery.h"

namespace klxqv {

void XPathQuery::Evaluate() {
    errorCode = PathNoMatch;
    if (steps.count == 0) return;
    XmlCursor& cursor = *context;
    if (steps[0].absolute) cursor.MoveToRoot();
    // A cursor that stands on no element selects nothing.
    if (!cursor.Element()) return;
    PathEvaluation evaluation(steps, cursor, *results);
    evaluation.Start();
    if (evaluation.failed) {
        errorCode = PathMalformed;
    } else if (evaluation.selected) {
        errorCode = PathNoError;
    }
}

PathEvaluation::PathEvaluation(const StepList& list, XmlCursor& on, NodeList& into)
    : steps(list), cursor(on), results(into), selected(false), failed(false), fresh(into.Count() == 0),
      result(false), touches(0), path(localPath), pathCount(0), pathCapacity(LocalPath) {}

PathEvaluation::~PathEvaluation() {
    if (path != localPath) ::operator delete(path);
}

void PathEvaluation::Start() {
    const PathStep& first = steps[0];
    // The step the axis applies to: the second, or the first itself when it is alone.
    uint32_t next = steps.count > 1 ? 1 : 0;
    XmlElement* element = cursor.element;
    int16_t depth = cursor.depth;
    // Where the axis leaves the caller's cursor: on its element, unless said otherwise below.
    XmlElement* end = element;
    int16_t endDepth = depth;
    switch (first.axis) {
    case AxisChild:
        if (!RunChildChain()) Run(ProcMatchChildren, 0, element, depth);
        break;
    case AxisAttribute:
        Run(ProcMatchAttributeStep, 0, element, depth);
        break;
    case AxisParent:
        Run(ProcMatchStep, 0, element, depth);
        break;
    case AxisDescendantOrSelf:
        if (!RunDescendantPair(next)) WalkFromAxis(next, element, depth);
        break;
    case AxisSelf:
        SelectFromAxis(next, element, depth);
        break;
    case AxisDescendant:
        // One walk per child; the cursor is left on the last child.
        for (XmlElement* child = element->firstChild; child && !failed; child = child->nextSibling) {
            end = child;
            endDepth = int16_t(depth + 1);
            WalkFromAxis(next, child, endDepth);
        }
        break;
    case AxisAncestorOrSelf:
    case AxisAncestor:
        // The cursor climbs to the root, its depth lowered by one per level.
        if (first.axis == AxisAncestorOrSelf) SelectFromAxis(next, element, depth);
        for (XmlElement* up = element->parent; up && !failed; up = up->parent) {
            end = up;
            endDepth = int16_t(endDepth - 1);
            SelectFromAxis(next, up, endDepth);
        }
        break;
    case AxisFollowingSibling:
        // The cursor is left on the last sibling; without a parent nothing is selected.
        if (element->parent && element->nextSibling) end = SelectSiblings(element->nextSibling, nullptr, next, depth);
        break;
    case AxisPrecedingSibling:
        if (element->parent) SelectSiblings(element->parent->firstChild, element, next, depth);
        break;
    default:
        break;
    }
    cursor.element = end;
    cursor.depth = endDepth;
}

// ---- Steps that select at once ----

bool PathEvaluation::SelectsAtOnce(uint32_t step) const {
    const PathStep& at = steps[step];
    if (at.axis == AxisParent || at.axis == AxisDescendantOrSelf || at.axis == AxisAttribute) return false;
    if (at.predicate != PredicateNone) return true;
    // A name or "*" that is last or followed by a predicate; any other step fails at once.
    if (at.kind == LexName || at.kind == LexWildcard) return step + 1 == steps.count || PredicateFollows(step);
    return true;
}

bool PathEvaluation::SelectAtOnce(uint32_t step, XmlElement* element, int16_t depth) {
    const PathStep& at = steps[step];
    if (at.predicate != PredicateNone) return SelectIfHolds(step, element, depth, true);
    if (at.kind == LexName) {
        if (!HasName(element, at)) return false;
        if (step + 1 == steps.count) {
            Select(element, depth, true);
            return true;
        }
        return SelectIfHolds(step + 1, element, depth, true);
    }
    if (at.kind == LexWildcard) {
        // A trailing wildcard selects the children; one followed by a predicate tests it here.
        if (step + 1 == steps.count) return SelectChildren(element, depth, true);
        return SelectIfHolds(step + 1, element, depth, true);
    }
    return false;
}

bool PathEvaluation::SelectFromAxis(uint32_t step, XmlElement* element, int16_t depth) {
    return SelectsAtOnce(step) ? SelectAtOnce(step, element, depth) : Run(ProcMatchStep, step, element, depth);
}

XmlElement* PathEvaluation::SelectSiblings(XmlElement* from, XmlElement* to, uint32_t step, int16_t depth) {
    XmlElement* last = from;
    if (IsNameStep(step) && step + 1 == steps.count) {
        // The common case, a name, in a loop of its own.
        const PathStep& named = steps[step];
        for (XmlElement* sibling = from; sibling != to; sibling = sibling->nextSibling) {
            last = sibling;
            if (HasName(sibling, named)) Select(sibling, depth, true);
        }
        return last;
    }
    bool atOnce = SelectsAtOnce(step);
    for (XmlElement* sibling = from; sibling != to && !failed; sibling = sibling->nextSibling) {
        last = sibling;
        if (atOnce) {
            SelectAtOnce(step, sibling, depth);
        } else {
            Run(ProcMatchStep, step, sibling, depth);
        }
    }
    return last;
}

bool PathEvaluation::WalkFromAxis(uint32_t step, XmlElement* element, int16_t depth) {
    uint32_t first = SkipDescendantSteps(step);
    if (first == steps.count) return false;
    if (!SelectsAtOnce(first)) return Run(ProcMatchDescendants, first, element, depth);
    // One walk meets each element once; a name step is tried only where the name is right.
    const PathStep* only = IsNameStep(first) ? &steps[first] : nullptr;
    bool matched = false;
    int16_t at = depth;
    if (only && first + 1 == steps.count) {
        // The common case, a name, in a loop of its own.
        for (XmlElement* visited = element; visited; visited = NextInWalk(visited, at, element)) {
            if (!HasName(visited, *only)) continue;
            Select(visited, at, true);
            matched = true;
        }
        return matched;
    }
    for (XmlElement* visited = element; visited; visited = NextInWalk(visited, at, element)) {
        if (only && !HasName(visited, *only)) continue;
        if (SelectAtOnce(first, visited, at)) matched = true;
    }
    return matched;
}

}  // namespace klxqv
