// The evaluation of compiled path steps (internal to xml/xpath).
//
// The rules of evaluation are mutually recursive procedures: MatchStep tests a step at an
// element, MatchChildren applies it to the element's children, MatchDescendants to the element
// and all its descendants, MatchAttributeStep to its attributes. Here they run on an explicit
// stack of frames in place of the C++ stack, so that neither a long expression nor a deep
// document can exhaust the thread's stack, and they remember what they found: MatchStep for a
// pair (element, step i) and MatchDescendants for an element's whole subtree run at most once
// each, later calls taking the result and the attribute position the first call left behind.
// A second call could add nothing new (its selections would all be repeats), so remembering
// changes no selection, order or code, and it bounds the work by elements x steps.
//
// Expressions whose shape lets every element be met at most once are run by direct loops
// instead (Evaluate.cpp, Shortcuts.cpp): they need neither the stack nor the memory nor the
// repeat check of NodeList::Add.
#pragma once

#include <cstdint>
#include <cstring>

#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/StepList.h"

namespace klxqv {

// ---- What evaluation remembers (Visits.cpp) ----

enum : uint8_t {
    VisitStepDone = 1,      // MatchStep ran for the pair
    VisitStepMatched = 2,   // ... and returned true
    VisitStepTouched = 4,   // ... and moved the cursor's attribute position (to stepAttribute)
    VisitWalkDone = 8,      // MatchDescendants covered the element's subtree
    VisitWalkMatched = 16,  // ... with some MatchStep returning true
    VisitWalkTouched = 32,  // ... and moved the attribute position (to walkAttribute)
};

// One (element, step) pair.
struct PathVisit {
    const XmlElement* element;    // the element
    uint32_t step;                // the index of the step
    uint32_t walkHits;            // while a walk is below the element: its hits on entering it
    uint32_t walkTouches;         // ... and the attribute moves counted then
    uint8_t flags;                // what is known: Visit... bits
    XmlAttribute* stepAttribute;  // where MatchStep left the attribute position
    XmlAttribute* walkAttribute;  // where the walk of the subtree left it
};

// The pairs met so far: an open-addressing index over an array of visits, whose indices stay
// valid while it grows. The first visits need no allocation.
struct PathVisits {
    // No visit at all; the visits held in the table itself.
    enum : uint32_t { NoVisit = UINT32_MAX, LocalVisits = 16 };

    PathVisit* visits;   // `count` visits: `localVisits`, or a heap array of `capacity`
    uint32_t count;      // visits made
    uint32_t capacity;   // visits `visits` has room for
    uint32_t* slots;  // index + 1 of a visit, 0 for a free slot; twice as many as visits (null: none yet)
    uint32_t mask;    // slots minus one

    PathVisits();
    ~PathVisits();
    PathVisits(const PathVisits&) = delete;
    PathVisits& operator=(const PathVisits&) = delete;

    // The index of the pair's visit, or NoVisit when it has none; with `make`, a new visit (no
    // flags) when it has none, NoVisit when the heap refused room for one.
    uint32_t Find(const XmlElement* element, uint32_t step, bool make);
    PathVisit& operator[](uint32_t index) { return visits[index]; }  // the visit of that index

private:
    bool Grow();
    PathVisit localVisits[LocalVisits];
    uint32_t localSlots[2 * LocalVisits];
};

// ---- Predicates (Predicates.cpp) ----

// Whether the predicate step holds at the cursor's element (TestPredicate and TestNotEqual of
// the rules, by the step's PathPredicate). Attribute predicates leave the cursor's attribute
// position on the attribute found, or null; the others do not move it.
bool TestPredicate(const PathStep& step, XmlCursor& cursor);
// Whether the predicate moves the cursor's attribute position.
inline bool PredicateReadsAttributes(const PathStep& step) {
    return step.predicate == PredicateAttribute || step.predicate == PredicateAttributeValue ||
           step.predicate == PredicateAttributeDiffers;
}

// ---- The machine (Procedures.cpp) ----

// The procedure a frame runs.
enum PathProcedure : uint8_t {
    ProcMatchStep,           // tests a step at an element
    ProcMatchChildren,       // applies a step to an element's children
    ProcMatchDescendants,    // tests a step at an element and every element below it
    ProcMatchAttributeStep,  // applies an "@" step to an element
};

// One running procedure. `phase` says where it resumes when the procedure it called returns.
struct PathFrame {
    uint8_t procedure;        // PathProcedure
    uint8_t phase;            // where it resumes: a phase of its procedure
    uint8_t matched;          // what it returns so far
    int16_t depth;            // the cursor depth on `element`
    int16_t atDepth;          // ... and on `at`
    uint32_t step;            // the step it works with (MatchAttributeStep moves on)
    uint32_t visit;           // MatchStep: its pair's visit; MatchAttributeStep: its "@" step
    uint32_t count;           // MatchStep: attribute moves on entry; MatchDescendants: hits
    XmlElement* element;      // the element it was called on
    XmlElement* at;           // MatchChildren: the child; MatchDescendants: the walk's element
    XmlAttribute* attribute;  // MatchAttributeStep: the attribute it visits
};

// The frames of the running procedures: the first few in place, then heap chunks of a fixed
// size, linked and never moved, so that growing copies nothing and memory follows the depth.
struct PathFrameStack {
    // Frames held in the stack itself; frames of each heap chunk.
    enum : uint32_t { LocalFrames = 16, ChunkFrames = 2048 };
    // A run of frames.
    struct Chunk {
        Chunk* below;       // null for the first
        Chunk* above;       // a chunk above, kept for reuse, or null
        uint32_t capacity;  // frames it holds
        PathFrame* frames;  // its frames
    };

    Chunk* chunk;    // the chunk of the top frame
    uint32_t used;   // frames in use in `chunk`
    uint32_t depth;  // frames in use in all

    PathFrameStack();
    ~PathFrameStack();
    PathFrameStack(const PathFrameStack&) = delete;
    PathFrameStack& operator=(const PathFrameStack&) = delete;

    PathFrame& Top() { return chunk->frames[used - 1]; }  // the top frame
    // A new frame on top (its fields unset); null when the heap refused room for it.
    PathFrame* Push() {
        if (used == chunk->capacity && !NextChunk()) return nullptr;
        ++depth;
        return &chunk->frames[used++];
    }
    // Drops the top frame.
    void Pop() {
        --depth;
        if (--used == 0 && chunk->below) {
            chunk = chunk->below;
            used = chunk->capacity;
        }
    }

private:
    bool NextChunk();
    Chunk first;
    PathFrame localFrames[LocalFrames];
};

// One evaluation of a query's steps from its cursor into its list.
struct PathEvaluation {
    const StepList& steps;  // the query's steps
    XmlCursor& cursor;      // the caller's cursor, moved as evaluation goes
    NodeList& results;      // the selected elements
    bool selected;        // something was selected (the query's code is 0)
    bool failed;          // memory ran out: evaluation stopped
    bool fresh;           // the list was empty when evaluation began
    bool result;          // what the procedure that returned last returned
    uint32_t touches;     // moves of the cursor's attribute position so far

    // An evaluation of `steps` from the cursor's element into `results`; nothing run yet.
    PathEvaluation(const StepList& steps, XmlCursor& cursor, NodeList& results);
    ~PathEvaluation();
    PathEvaluation(const PathEvaluation&) = delete;
    PathEvaluation& operator=(const PathEvaluation&) = delete;

    // Runs the axis of the first step from the cursor's element (the cursor on an element) and
    // leaves the cursor where the axis leaves it.
    void Start();

    // Runs a procedure from `element` to its end; its result. The cursor is back on `element`
    // afterwards, its attribute position where the procedure left it.
    bool Run(PathProcedure procedure, uint32_t step, XmlElement* element, int16_t depth);

    // ---- Direct selection (Evaluate.cpp) and shortcuts (Shortcuts.cpp) ----

    // Whether MatchStep for `step` can select only the element it is called on (or, for a
    // trailing wildcard, its children), and does so without calling anything.
    bool SelectsAtOnce(uint32_t step) const;
    // MatchStep for such a step, done at once.
    bool SelectAtOnce(uint32_t step, XmlElement* element, int16_t depth);
    // MatchStep for any step from a loop of the first step's axis, which meets every element
    // once. The cursor's position afterwards is the caller's to set.
    bool SelectFromAxis(uint32_t step, XmlElement* element, int16_t depth);
    // SelectFromAxis at each sibling from `from` up to, not including, `to` (null: to the
    // last); the last sibling met.
    XmlElement* SelectSiblings(XmlElement* from, XmlElement* to, uint32_t step, int16_t depth);
    // MatchDescendants from the first step's axis: a direct walk when the step SelectsAtOnce.
    // The cursor's position afterwards is the caller's to set.
    bool WalkFromAxis(uint32_t step, XmlElement* element, int16_t depth);
    // A path of name steps whose neighbours differ in name (then the end, a predicate, or a
    // trailing "*"), run as a walk down the matching children. False when it has another shape.
    bool RunChildChain();
    // "//a//b" with two different names: the b below each outermost a. False for other shapes.
    bool RunDescendantPair(uint32_t first);
    // Whether the step is a name step that fails at once on an element of another name.
    bool IsNameStep(uint32_t step) const { return steps[step].axis == AxisChild && steps[step].kind == LexName; }
    // The first step from `step` on that is not "//", or `count` when they run to the end.
    // "//" tests the next step at every element of its walk, so "//" below every element of a
    // walk meets the same elements in the same order as the one walk: consecutive "//" act as
    // one.
    uint32_t SkipDescendantSteps(uint32_t step) const {
        while (steps[step].axis == AxisDescendantOrSelf) {
            if (step + 1 >= steps.count) return steps.count;
            ++step;
        }
        return step;
    }

    // ---- Selecting ----

    // Records the element (the cursor placed on it) in the list. `once`: no repeat can be, so
    // the repeat check is left out when the list began empty.
    void Select(XmlElement* element, int16_t depth, bool once) {
        if (once && fresh) {
            results.AddNewAt(cursor, element, depth);
        } else {
            cursor.element = element;
            cursor.depth = depth;
            results.Add(cursor);
        }
        selected = true;
    }
    // Every child of the element; false when it has none.
    bool SelectChildren(XmlElement* element, int16_t depth, bool once) {
        XmlElement* child = element->firstChild;
        if (!child) return false;
        for (; child; child = child->nextSibling) Select(child, int16_t(depth + 1), once);
        return true;
    }
    // Selects the element when the predicate of `step` holds at it; whether it holds.
    bool SelectIfHolds(uint32_t step, XmlElement* element, int16_t depth, bool once) {
        cursor.element = element;
        cursor.depth = depth;
        const PathStep& predicate = steps[step];
        bool holds = TestPredicate(predicate, cursor);
        if (PredicateReadsAttributes(predicate)) ++touches;
        if (holds) Select(element, depth, once);
        return holds;
    }
    // Whether the step after `step` is a predicate.
    bool PredicateFollows(uint32_t step) const {
        return step + 1 < steps.count && steps[step + 1].predicate != PredicateNone;
    }
    // Moves the cursor's attribute position, counting the move.
    void Touch(XmlAttribute* attribute) {
        cursor.attribute = attribute;
        ++touches;
    }

private:
    // The procedures, one slice at a time: each runs until it returns (true, with `result`
    // set) or calls another procedure (false, the callee's frame pushed).
    bool MatchStep(PathFrame& frame);
    bool MatchChildren(PathFrame& frame);
    bool MatchDescendants(PathFrame& frame);
    bool MatchAttributeStep(PathFrame& frame);
    // The phases of MatchStep and MatchDescendants that make the slices above.
    bool BeginMatchStep(PathFrame& frame);
    bool FinishMatchStep(PathFrame& frame, bool matched);
    bool NextChild(PathFrame& frame);
    bool WalkEnter(PathFrame& frame);
    bool WalkAdvance(PathFrame& frame, bool descend);
    void WalkLeave(PathFrame& frame);
    bool NextAttribute(PathFrame& frame);

    // Pushes a new frame; false (failed set) when the heap refused room for it.
    bool Call(PathProcedure procedure, uint32_t step, XmlElement* element, int16_t depth,
              uint32_t visit = PathVisits::NoVisit);
    // Returns from the frame with `matched`.
    bool Return(bool matched) {
        result = matched;
        return true;
    }
    bool PushPath(uint32_t visit);
    // Room for one more path entry; false when the heap refused it.
    bool GrowPath();

    enum : uint32_t { LocalPath = 32 };
    PathVisits visits;
    PathFrameStack frames;
    uint32_t* path;  // the visits of the elements a walk is below, outermost first
    uint32_t pathCount;
    uint32_t pathCapacity;
    uint32_t localPath[LocalPath];
};

// Exact byte comparison of two NUL-terminated strings. Names that differ mostly do so in their
// first bytes, and short names end there; longer ones go to the C library's vector compare.
inline bool SameString(const char* a, const char* b) {
    if (a[0] != b[0]) return false;
    if (a[0] == '\0') return true;
    if (a[1] != b[1]) return false;
    if (a[1] == '\0') return true;
    return std::strcmp(a + 2, b + 2) == 0;
}

// Whether names may be read a word at a time past their end (within their page): false under
// the address sanitizer, which would report those reads (Predicates.cpp).
extern const bool PathNamesByWords;

// Whether `name` is `wanted`, a name of `size` bytes after which the query's text area has at
// least 16 bytes. Names shorter than 16 bytes are compared as two words where the 16 bytes read
// at `name` cannot leave its memory page; the bytes past its end are masked off.
inline bool NameEquals(const char* name, const char* wanted, uint32_t size) {
    // Most names that differ do so in their first byte.
    if (name[0] != wanted[0]) return false;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (PathNamesByWords && size < 16 && (uintptr_t(name) & 4095) <= 4096 - 16) {
        uint64_t have[2];
        uint64_t want[2];
        std::memcpy(have, name, 16);
        std::memcpy(want, wanted, 16);
        // The size bytes and the NUL after them.
        if (size < 8) return ((have[0] ^ want[0]) & (~uint64_t(0) >> (8 * (7 - size)))) == 0;
        return have[0] == want[0] && ((have[1] ^ want[1]) & (~uint64_t(0) >> (8 * (15 - size)))) == 0;
    }
#else
    (void)size;
#endif
    return SameString(name, wanted);
}

// Whether the element has the name of the step (a name step, or a child predicate's name).
inline bool HasName(const XmlElement* element, const PathStep& step) {
    return element->name && NameEquals(element->name, step.name, step.nameSize);
}

// The element after `element`'s subtree in document order, within `top`'s subtree (which holds
// `element`), its depth kept in `depth`; null when there is none. Through the links: any depth,
// no stack.
inline XmlElement* NextAfterSubtree(XmlElement* element, int16_t& depth, const XmlElement* top) {
    if (element == top) return nullptr;
    while (!element->nextSibling) {
        element = element->parent;
        depth = int16_t(depth - 1);
        if (element == top) return nullptr;
    }
    return element->nextSibling;
}

// The element after `element` in document order within `top`'s subtree, or null: the walk of a
// subtree, each element before its descendants.
inline XmlElement* NextInWalk(XmlElement* element, int16_t& depth, const XmlElement* top) {
    if (element->firstChild) {
        depth = int16_t(depth + 1);
        return element->firstChild;
    }
    return NextAfterSubtree(element, depth, top);
}

}  // namespace klxqv
