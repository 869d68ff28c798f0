// The procedures of the rules (MatchStep, MatchChildren, MatchDescendants, MatchAttributeStep)
// on an explicit stack of frames, remembering every (element, step) pair they evaluated: each
// runs one slice at a time, until it returns or calls another. See Evaluation.h.
#include <cstring>
#include <new>

#include "xml/xpath/Evaluation.h"

namespace klxqv {

// ---- The machine ----

bool PathEvaluation::Run(PathProcedure procedure, uint32_t step, XmlElement* element, int16_t depth) {
    uint32_t base = frames.depth;
    result = false;
    if (Call(procedure, step, element, depth)) {
        while (frames.depth > base) {
            PathFrame& frame = frames.Top();
            bool returned;
            switch (frame.procedure) {
            case ProcMatchStep:
                returned = MatchStep(frame);
                break;
            case ProcMatchChildren:
                returned = MatchChildren(frame);
                break;
            case ProcMatchDescendants:
                returned = MatchDescendants(frame);
                break;
            default:
                returned = MatchAttributeStep(frame);
                break;
            }
            if (failed) {
                // Memory ran out: the evaluation ends here.
                while (frames.depth > base) frames.Pop();
                pathCount = 0;
                result = false;
                break;
            }
            if (returned) frames.Pop();
        }
    }
    cursor.element = element;
    cursor.depth = depth;
    return result;
}

bool PathEvaluation::Call(PathProcedure procedure, uint32_t step, XmlElement* element, int16_t depth,
                          uint32_t visit) {
    PathFrame* frame = frames.Push();
    if (!frame) {
        failed = true;
        return false;
    }
    frame->procedure = procedure;
    frame->phase = 0;
    frame->matched = 0;
    frame->depth = depth;
    frame->atDepth = depth;
    frame->step = step;
    frame->visit = visit;
    frame->count = 0;
    frame->element = element;
    frame->at = nullptr;
    frame->attribute = nullptr;
    return true;
}

// ---- The frame stack ----

PathFrameStack::PathFrameStack() : chunk(&first), used(0), depth(0) {
    first.below = nullptr;
    first.above = nullptr;
    first.capacity = LocalFrames;
    first.frames = localFrames;
}

PathFrameStack::~PathFrameStack() {
    for (Chunk* above = first.above; above;) {
        Chunk* next = above->above;
        ::operator delete(above);
        above = next;
    }
}

bool PathFrameStack::NextChunk() {
    if (!chunk->above) {
        void* block = ::operator new(sizeof(Chunk) + size_t(ChunkFrames) * sizeof(PathFrame), std::nothrow);
        if (!block) return false;
        Chunk* made = static_cast<Chunk*>(block);
        made->below = chunk;
        made->above = nullptr;
        made->capacity = ChunkFrames;
        made->frames = reinterpret_cast<PathFrame*>(static_cast<char*>(block) + sizeof(Chunk));
        chunk->above = made;
    }
    chunk = chunk->above;
    used = 0;
    return true;
}

bool PathEvaluation::GrowPath() {
    if (pathCapacity > UINT32_MAX / 2 / sizeof(uint32_t)) return false;
    uint32_t grown = 2 * pathCapacity;
    uint32_t* moved = static_cast<uint32_t*>(::operator new(size_t(grown) * sizeof(uint32_t), std::nothrow));
    if (!moved) return false;
    std::memcpy(moved, path, size_t(pathCount) * sizeof(uint32_t));
    if (path != localPath) ::operator delete(path);
    path = moved;
    pathCapacity = grown;
    return true;
}

bool PathEvaluation::PushPath(uint32_t visit) {
    if (pathCount == pathCapacity && !GrowPath()) {
        failed = true;
        return false;
    }
    path[pathCount++] = visit;
    return true;
}

// ---- MatchStep: tests step i at the element ----

namespace {

enum : uint8_t {
    StepBegin,
    StepFinish,                // returns what the procedure it called returned
    StepAfterChildren,         // a name step: the next step applied to the children
    StepAfterWildcardChildren, // a wildcard: the next step applied to the children
    StepAfterWildcardRepeat,   // ... and then tested at the element itself
};

}  // namespace

bool PathEvaluation::MatchStep(PathFrame& frame) {
    switch (frame.phase) {
    case StepBegin:
        return BeginMatchStep(frame);
    case StepAfterChildren:
        if (result) return FinishMatchStep(frame, true);
        // No child matched the next step: it is tested at this element itself.
        frame.phase = StepFinish;
        Call(ProcMatchStep, frame.step + 1, frame.element, frame.depth);
        return false;
    case StepAfterWildcardChildren:
        if (!result || frame.step + 1 >= steps.count) return FinishMatchStep(frame, result);
        // The children matched: the step after the wildcard is tested at this element itself
        // too, and the success stands whatever that test gives.
        frame.phase = StepAfterWildcardRepeat;
        Call(ProcMatchStep, frame.step + 1, frame.element, frame.depth);
        return false;
    case StepAfterWildcardRepeat:
        return FinishMatchStep(frame, true);
    default:
        return FinishMatchStep(frame, result);
    }
}

bool PathEvaluation::BeginMatchStep(PathFrame& frame) {
    uint32_t i = frame.step;
    const PathStep& step = steps[i];
    XmlElement* element = frame.element;
    int16_t depth = frame.depth;
    // A name step fails at once on an element of another name: nothing worth remembering.
    if (IsNameStep(i) && !HasName(element, step)) return Return(false);
    if (step.axis == AxisDescendantOrSelf) {
        // MatchDescendants for the next step, in this very frame: its walk is what is
        // remembered.
        if (i + 1 >= steps.count) return Return(false);
        frame.procedure = ProcMatchDescendants;
        frame.phase = 0;
        frame.step = i + 1;
        frame.visit = PathVisits::NoVisit;
        return false;
    }
    if (frame.visit == PathVisits::NoVisit) frame.visit = visits.Find(element, i, true);
    if (frame.visit != PathVisits::NoVisit) {
        const PathVisit& visit = visits[frame.visit];
        if (visit.flags & VisitStepDone) {
            // Evaluated before: the same result and attribute position, and no new selection.
            if (visit.flags & VisitStepTouched) Touch(visit.stepAttribute);
            return Return((visit.flags & VisitStepMatched) != 0);
        }
    }
    frame.count = touches;
    frame.phase = StepFinish;
    switch (step.axis) {
    case AxisParent:
        // The next step is tested at the parent itself; a last ".." selects the parent.
        if (!element->parent) return FinishMatchStep(frame, false);
        if (i + 1 >= steps.count) {
            Select(element->parent, int16_t(depth - 1), false);
            return FinishMatchStep(frame, true);
        }
        Call(ProcMatchStep, i + 1, element->parent, int16_t(depth - 1));
        return false;
    case AxisAttribute:
        Call(ProcMatchAttributeStep, i, element, depth);
        return false;
    default:
        break;
    }
    // Steps after a predicate are not used.
    if (step.predicate != PredicateNone) return FinishMatchStep(frame, SelectIfHolds(i, element, depth, false));
    if (step.kind == LexName) {
        if (i + 1 >= steps.count) {
            Select(element, depth, false);
            return FinishMatchStep(frame, true);
        }
        // The next step applied to the children; MatchChildren declines attribute and
        // predicate steps at once, so these go straight to the test at this element itself.
        int32_t axis = steps[i + 1].axis;
        if (axis != AxisAttribute && axis != AxisSelf) {
            frame.phase = StepAfterChildren;
            Call(ProcMatchChildren, i + 1, element, depth);
        } else {
            Call(ProcMatchStep, i + 1, element, depth);
        }
        return false;
    }
    if (step.kind == LexWildcard) {
        // A predicate after the wildcard is tested at this element itself.
        if (PredicateFollows(i)) return FinishMatchStep(frame, SelectIfHolds(i + 1, element, depth, false));
        frame.phase = StepAfterWildcardChildren;
        Call(ProcMatchChildren, i, element, depth);
        return false;
    }
    // An axis step in the middle of a path, a step written as a number.
    return FinishMatchStep(frame, false);
}

bool PathEvaluation::FinishMatchStep(PathFrame& frame, bool matched) {
    if (frame.visit != PathVisits::NoVisit) {
        PathVisit& visit = visits[frame.visit];
        visit.flags |= VisitStepDone | (matched ? VisitStepMatched : 0);
        if (touches != frame.count) {
            visit.flags |= VisitStepTouched;
            visit.stepAttribute = cursor.attribute;
        }
    }
    return Return(matched);
}

// ---- MatchChildren: applies step i to the element's children ----

namespace {

enum : uint8_t { ChildrenBegin, ChildrenAfterStep };

}  // namespace

bool PathEvaluation::MatchChildren(PathFrame& frame) {
    if (frame.phase == ChildrenAfterStep) {
        if (result) frame.matched = 1;
        frame.at = frame.at->nextSibling;
        return NextChild(frame);
    }
    uint32_t i = frame.step;
    const PathStep& step = steps[i];
    // Attribute and predicate steps are tested at the element itself, by the caller.
    if (step.axis == AxisAttribute || step.axis == AxisSelf) return Return(false);
    if (step.kind == LexWildcard) {
        // A trailing wildcard selects every child; any other is followed by a step that is
        // tested at the children themselves.
        if (i + 1 >= steps.count) return Return(SelectChildren(frame.element, frame.depth, false));
        frame.step = i + 1;
    } else if (step.position == 0) {
        return Return(false);
    }
    frame.at = frame.element->firstChild;
    frame.atDepth = int16_t(frame.depth + 1);
    frame.phase = ChildrenAfterStep;
    return NextChild(frame);
}

bool PathEvaluation::NextChild(PathFrame& frame) {
    // Children of another name fail a name step at once: they are passed over.
    XmlElement* child = frame.at;
    if (IsNameStep(frame.step)) {
        const PathStep& named = steps[frame.step];
        while (child && !HasName(child, named)) child = child->nextSibling;
        frame.at = child;
    }
    if (!child) return Return(frame.matched != 0);
    Call(ProcMatchStep, frame.step, child, frame.atDepth);
    return false;
}

// ---- MatchDescendants: tests step i at the element and at every descendant ----

namespace {

enum : uint8_t { WalkBegin, WalkAfterStep };

}  // namespace

bool PathEvaluation::MatchDescendants(PathFrame& frame) {
    if (frame.phase == WalkAfterStep) {
        if (result) ++frame.count;
        if (!WalkAdvance(frame, true)) return Return(frame.count > 0);
        return WalkEnter(frame);
    }
    uint32_t i = SkipDescendantSteps(frame.step);
    if (i == steps.count) return Return(false);
    frame.step = i;
    uint32_t root = visits.Find(frame.element, i, false);
    if (root != PathVisits::NoVisit && (visits[root].flags & VisitWalkDone)) {
        const PathVisit& walked = visits[root];
        if (walked.flags & VisitWalkTouched) Touch(walked.walkAttribute);
        return Return((walked.flags & VisitWalkMatched) != 0);
    }
    // frame.count counts the MatchStep calls of the walk that returned true.
    frame.count = 0;
    frame.at = frame.element;
    frame.atDepth = frame.depth;
    frame.phase = WalkAfterStep;
    return WalkEnter(frame);
}

bool PathEvaluation::WalkEnter(PathFrame& frame) {
    // Elements in document order, each before its descendants; one element a turn, until one
    // needs a call of MatchStep.
    for (;;) {
        XmlElement* element = frame.at;
        // A leaf of another name fails a name step and has nothing below: there is nothing to
        // test and nothing worth remembering.
        bool named = !IsNameStep(frame.step) || HasName(element, steps[frame.step]);
        uint32_t visit = named || element->firstChild ? visits.Find(element, frame.step, true) : PathVisits::NoVisit;
        bool descend = true;
        if (visit != PathVisits::NoVisit && (visits[visit].flags & VisitWalkDone)) {
            // A subtree walked before for this step: its outcome, without the walk.
            const PathVisit& walked = visits[visit];
            if (walked.flags & VisitWalkMatched) ++frame.count;
            if (walked.flags & VisitWalkTouched) Touch(walked.walkAttribute);
            descend = false;
        } else {
            if (!PushPath(visit)) return false;
            if (visit != PathVisits::NoVisit) {
                visits[visit].walkHits = frame.count;
                visits[visit].walkTouches = touches;
            }
            if (named) {
                if (visit == PathVisits::NoVisit || !(visits[visit].flags & VisitStepDone)) {
                    Call(ProcMatchStep, frame.step, element, frame.atDepth, visit);
                    return false;
                }
                const PathVisit& tested = visits[visit];
                if (tested.flags & VisitStepMatched) ++frame.count;
                if (tested.flags & VisitStepTouched) Touch(tested.stepAttribute);
            }
        }
        if (!WalkAdvance(frame, descend)) return Return(frame.count > 0);
    }
}

bool PathEvaluation::WalkAdvance(PathFrame& frame, bool descend) {
    // Into the children of the element just taken, or past its subtree. Every element left on
    // the way up gets the outcome of its subtree remembered.
    XmlElement* element = frame.at;
    if (descend) {
        if (element->firstChild) {
            frame.at = element->firstChild;
            frame.atDepth = int16_t(frame.atDepth + 1);
            return true;
        }
        WalkLeave(frame);
    }
    if (element == frame.element) return false;
    while (!element->nextSibling) {
        element = element->parent;
        frame.atDepth = int16_t(frame.atDepth - 1);
        WalkLeave(frame);
        if (element == frame.element) return false;
    }
    frame.at = element->nextSibling;
    return true;
}

void PathEvaluation::WalkLeave(PathFrame& frame) {
    uint32_t visit = path[--pathCount];
    if (visit == PathVisits::NoVisit) return;
    PathVisit& left = visits[visit];
    left.flags |= VisitWalkDone;
    if (frame.count > left.walkHits) left.flags |= VisitWalkMatched;
    if (touches != left.walkTouches) {
        left.flags |= VisitWalkTouched;
        left.walkAttribute = cursor.attribute;
    }
}

// ---- MatchAttributeStep: applies an "@" step to the element ----

namespace {

enum : uint8_t { AttributesBegin, AttributesAfterChildren };

}  // namespace

bool PathEvaluation::MatchAttributeStep(PathFrame& frame) {
    if (frame.phase == AttributesBegin) {
        if (!steps[frame.step].attributeName) return Return(false);
        // The "@" step itself, whose name every attribute is compared with while frame.step
        // moves on.
        frame.visit = frame.step;
        frame.phase = AttributesAfterChildren;
        frame.attribute = frame.element->attributes;
        Touch(frame.attribute);
        return NextAttribute(frame);
    }
    // MatchChildren ran for the attribute that matched; its success stands. The children's own
    // attribute tests moved the position: it is put back for the visit of the rest.
    if (result) frame.matched = 1;
    Touch(frame.attribute);
    frame.attribute = frame.attribute->next;
    Touch(frame.attribute);
    return NextAttribute(frame);
}

bool PathEvaluation::NextAttribute(PathFrame& frame) {
    const PathStep& step = steps[frame.visit];
    for (XmlAttribute* at = frame.attribute; at; at = frame.attribute) {
        bool named = SameString(at->name, step.attributeName);
        if (named && !(step.value && at->value && !SameString(at->value, step.value))) {
            // The step after it applies to the element's children; each further match moves
            // on by one more step.
            if (frame.step + 1 < steps.count) {
                ++frame.step;
                Call(ProcMatchChildren, frame.step, frame.element, frame.depth);
                return false;
            }
            Select(frame.element, frame.depth, false);
            frame.matched = 1;
        }
        frame.attribute = at->next;
        Touch(frame.attribute);
    }
    return Return(frame.matched != 0);
}

}  // namespace klxqv
