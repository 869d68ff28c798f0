// Path queries: a subset of XPath location paths, compiled into steps and run on a cursor.
//
// An XPathQuery lives for one SelectFirst or SelectAll call (xml/xpath/Select.cpp): its
// construction compiles the expression (Compile.cpp) and, when that succeeds, evaluates the
// steps from the element the caller's cursor stands on (Evaluate.cpp), moving that cursor and
// filling a NodeList. Failures are reported through errorCode, never by exceptions.
#pragma once

#include <cstdint>

#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/StepList.h"

namespace klxqv {

// Codes of errorCode and of the document's pathErrorCode; XmlDocument::PathError gives their
// messages.
enum PathErrorCode : int32_t {
    PathNoError = 0,           // at least one element was selected
    PathInvalidCharacter = 1,  // a character that cannot start or continue an operand
    PathReservedWord = 2,      // never produced; kept for its message
    PathMalformed = 3,         // the expression has no valid form (or memory ran out compiling it)
    PathNoMatch = 4,           // evaluation selected nothing
    PathUnsupported = 5,       // "following::", "preceding::", a numeric predicate
};

// Axis of a step; the codes follow the alphabetical order of XPath's axis names.
enum PathAxis : int32_t {
    AxisAncestor = 0,           // "ancestor::"
    AxisAncestorOrSelf = 1,     // "ancestor-or-self::"
    AxisAttribute = 2,          // "@"
    AxisChild = 3,              // a name or "*" without prefix
    AxisDescendant = 4,         // "descendant::"
    AxisDescendantOrSelf = 5,   // "//"
    AxisFollowingSibling = 7,   // "following-sibling::"
    AxisParent = 9,             // ".."
    AxisPrecedingSibling = 11,  // "preceding-sibling::"
    AxisSelf = 12,              // a predicate "[" ... "]"
};

// Lexeme codes: how a token began (lastToken) and how a step was written (its kind).
enum PathLexeme : int32_t {
    LexInvalid = -1,          // ScanOperand failed
    LexOperand = 0,           // no prefix below; as a step kind, a step written as a number
    LexWildcard = 1,          // "*"
    LexAncestor = 2,          // "ancestor::"
    LexAncestorOrSelf = 3,    // "ancestor-or-self::"
    LexAttribute = 6,         // "@"
    LexDot = 11,              // "."
    LexDescendant = 14,       // "descendant::"
    LexDoubleSlash = 15,      // a token beginning with "//"
    LexDescendantOrSelf = 16, // the second of two empty pieces in a row
    LexEquals = 20,           // "="; an equality predicate
    LexFollowing = 21,        // "following::"
    LexFollowingSibling = 22, // "following-sibling::"
    LexName = 25,             // a name; a name step
    LexAxisSeparator = 31,    // "::"
    LexNotEquals = 32,        // "!="; an inequality predicate
    LexNumber = 33,           // a run of digits
    LexOpenBracket = 36,      // "["; an existence predicate
    LexParent = 37,           // "parent::"
    LexDotDot = 38,           // ".."; a parent step
    LexPreceding = 39,        // "preceding::"
    LexPrecedingSibling = 40, // "preceding-sibling::"
    LexLiteral = 47,          // a quoted literal
    LexEnd = 52,              // no token left
};

// One compiled step; owns its three strings (new[]).
struct PathStep {
    uint8_t absolute;     // 1 on the first step of an expression that begins with "/"
    int32_t axis;         // PathAxis
    int32_t position;     // -1; 0 on a ".." step; the value of a step written as a number
    char* name;           // element name of a name step or of a child predicate, or null
    char* attributeName;  // attribute name of an "@" step or of an attribute predicate, or null
    char* value;          // literal of a comparison predicate, or null
    int32_t kind;         // PathLexeme: how the step was written / which test a predicate makes

    PathStep();
    ~PathStep();
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;
};

// One path query: its compiled steps and the state of its evaluation (see above).
struct XPathQuery {
    uint8_t atStart;         // 1 until the first token was processed
    StepList steps;          // the compiled steps, owned by the query
    const char* expression;  // the normalised copy (new[], owned) once construction is done
    int32_t errorCode;       // PathErrorCode
    int32_t lastToken;       // PathLexeme classified last
    XmlCursor* context;      // the caller's cursor, moved by evaluation
    NodeList* results;       // filled by evaluation
    uint8_t freshWalk;       // 1 while a descendant walk's selections cannot be repeats

    // Compiles `text` and, when that succeeds, evaluates it from `cursor`'s element into `list`.
    // errorCode tells the outcome: 0 selected, 4 nothing selected, 1, 3 or 5 not compiled.
    XPathQuery(const char* text, XmlCursor* cursor, NodeList* list);
    // Compiles `text` only (no context, no results): for inspecting the compiled steps.
    explicit XPathQuery(const char* text);
    // Releases the steps and the normalised expression.
    ~XPathQuery();
    XPathQuery(const XPathQuery&) = delete;
    XPathQuery& operator=(const XPathQuery&) = delete;

    // ---- Compilation (Compile.cpp) ----

    // Normalise, then CompileSteps over the whole expression; true when errorCode stays 0.
    // An expression that gives no step at all (empty, blank, a lone "/") fails with 3.
    bool Compile();
    // Replaces expression by a copy without blanks (bytes 1 to 32) outside quoted sections.
    void Normalise();
    // Appends the steps of `text` (no "/" inside after the first level); `slot` holds the step
    // under construction. Returns a lexeme code, or -1 after a failure.
    int32_t CompileSteps(const char* text, PathStep*& slot);
    // Classifies a token by its leading characters (the prefix table, in order).
    int32_t ReadToken(const char* token);
    // The name, number or literal at the start of `text` as a new heap string (its class in
    // lastToken), or null with errorCode set.
    char* ScanOperand(const char* text);
    // Compiles the text after a "[" into the pending step and appends it: 10 or 6 after an
    // appended predicate step, -1 after a failure.
    int32_t CompilePredicate(PathStep*& slot, const char* p);

    // ---- Evaluation (Evaluate.cpp) ----

    // Runs the compiled steps from the context cursor; errorCode becomes 0 or 4.
    void Evaluate();
    // Tests the iterator's step at the cursor's element.
    bool MatchStep(StepIterator it, XmlCursor& cursor);
    // Applies the iterator's step to the children of the cursor's element.
    bool MatchChildren(StepIterator it, XmlCursor& cursor);
    // Tests the iterator's step at the cursor's element and every descendant, in document order.
    bool MatchDescendants(StepIterator it, XmlCursor& cursor);
    // Applies an "@" step to the cursor's element.
    bool MatchAttributeStep(StepIterator it, XmlCursor& cursor);
    // Whether an existence or equality predicate holds at the cursor's element.
    bool TestPredicate(StepIterator it, XmlCursor& cursor);
    // Whether an inequality predicate holds at the cursor's element.
    bool TestNotEqual(StepIterator it, XmlCursor& cursor);
    // Whether the step after the iterator's is a predicate.
    bool PredicateFollows(StepIterator it);

private:
    // Whether a descendant walk with the iterator's step can select only the elements it
    // visits, each at most once: a name step that is last or followed by a predicate.
    static bool SelectsVisitedOnly(StepIterator it);
    // MatchDescendants during a fresh walk, whose step SelectsVisitedOnly.
    bool SelectNamedDescendants(StepIterator it, XmlCursor& cursor);
    // TestPredicate and TestNotEqual for a given predicate step.
    static bool PredicateHolds(const PathStep* step, XmlCursor& cursor);
    static bool NotEqualHolds(const PathStep* step, XmlCursor& cursor);
    // The rest of a name step whose name matched the cursor's element: selects the element
    // when the step is the last, else applies the next step to the children and, when none
    // matched, to the element itself.
    bool MatchAfterName(StepIterator it, XmlCursor& cursor);
    // The step in the slot goes to the end of steps; false (errorCode 3) when refused.
    bool AppendSlot(PathStep*& slot);
};

}  // namespace klxqv
