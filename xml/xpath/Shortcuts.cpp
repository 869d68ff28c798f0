// Direct evaluation of two shapes of expression that meet every element at most once: a path
// of differently named child steps, and "//a//b". They select exactly what the procedures would,
// in the same order, with the cursor left where the procedures leave it, but need no frames, no
// memory of visits and no repeat check.
#include "xml/xpath/Evaluation.h"

namespace klxqv {

namespace {

// The first of `element` and its following siblings that has the step's name, or null.
inline XmlElement* FirstNamed(XmlElement* element, const PathStep& step) {
    while (element && !HasName(element, step)) element = element->nextSibling;
    return element;
}

}  // namespace

bool PathEvaluation::RunChildChain() {
    // Name steps n0 ... n(m-1), each different from the one before: the element an n(j) step
    // matched has n(j+1) tested at its children and, when none matched, at itself, where it
    // fails on the name. So each element is reached once, from its parent. After the names:
    // the end, a predicate (steps after it are not used) or a trailing wildcard; "*" alone
    // selects the children.
    uint32_t names = 0;
    while (names < steps.count && IsNameStep(names)) {
        if (names > 0 && SameString(steps[names - 1].name, steps[names].name)) return false;
        ++names;
    }
    bool predicate = names < steps.count && names > 0 && steps[names].predicate != PredicateNone;
    bool children = names + 1 == steps.count && steps[names].axis == AxisChild && steps[names].kind == LexWildcard;
    if (names < steps.count && !predicate && !children) return false;
    XmlElement* start = cursor.element;
    int16_t startDepth = cursor.depth;
    if (names == 0) {
        SelectChildren(start, startDepth, true);
    } else {
        // Down the matching children in document order; `level` is the step `at` matched.
        uint32_t level = 0;
        int16_t depth = int16_t(startDepth + 1);
        XmlElement* at = FirstNamed(start->firstChild, steps[0]);
        while (at) {
            XmlElement* below = nullptr;
            if (level + 1 < names) {
                below = FirstNamed(at->firstChild, steps[level + 1]);
            } else if (predicate) {
                SelectIfHolds(names, at, depth, true);
            } else if (children) {
                SelectChildren(at, depth, true);
            } else {
                Select(at, depth, true);
            }
            if (below) {
                at = below;
                ++level;
                depth = int16_t(depth + 1);
                continue;
            }
            // On to the next element of this level's name, or up a level.
            for (;;) {
                XmlElement* next = FirstNamed(at->nextSibling, steps[level]);
                if (next) {
                    at = next;
                    break;
                }
                if (level == 0) {
                    at = nullptr;
                    break;
                }
                at = at->parent;
                --level;
                depth = int16_t(depth - 1);
            }
        }
    }
    cursor.element = start;
    cursor.depth = startDepth;
    return true;
}

bool PathEvaluation::RunDescendantPair(uint32_t first) {
    // "//a//b", a and b different names, b last: an a tests "//b" at its children's subtrees
    // and, when none holds a b, at its own (which adds nothing: a is no b). An a below an a
    // repeats what the outer one found. So: the b strictly below each outermost a.
    uint32_t outer = SkipDescendantSteps(first);
    if (outer + 2 >= steps.count || !IsNameStep(outer)) return false;
    const PathStep& between = steps[outer + 1];
    if (between.axis != AxisDescendantOrSelf || between.kind == LexWildcard || between.position == 0) return false;
    uint32_t inner = SkipDescendantSteps(outer + 1);
    if (inner + 1 != steps.count || !IsNameStep(inner)) return false;
    const PathStep& outerStep = steps[outer];
    const PathStep& innerStep = steps[inner];
    if (SameString(outerStep.name, innerStep.name)) return false;
    XmlElement* start = cursor.element;
    int16_t startDepth = cursor.depth;
    int16_t depth = startDepth;
    for (XmlElement* element = start; element;) {
        if (!HasName(element, outerStep)) {
            element = NextInWalk(element, depth, start);
            continue;
        }
        int16_t below = depth;
        for (XmlElement* found = NextInWalk(element, below, element); found; found = NextInWalk(found, below, element)) {
            if (HasName(found, innerStep)) Select(found, below, true);
        }
        element = NextAfterSubtree(element, depth, start);
    }
    cursor.element = start;
    cursor.depth = startDepth;
    return true;
}

}  // namespace klxqv
