// Path queries: a subset of XPath location paths, compiled into steps and run on a cursor.
//
// An XPathQuery lives for one SelectFirst or SelectAll call (xml/xpath/Select.cpp): its
// construction compiles the expression (Compile.cpp) and, when that succeeds, evaluates the
// steps from the element the caller's cursor stands on (Evaluate.cpp), moving that cursor and
// filling a NodeList. Failures are reported through errorCode, never by exceptions.
//
// Cost: compilation is one pass over the text, linear in time and memory; evaluation tests each
// step at each element at most once (it remembers which element met which of the remaining
// steps), so its time is bounded by elements x steps, and neither recurses: the stack they use
// does not grow with the expression or the depth of the document.
#pragma once

#include <cstdint>

#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/PathStep.h"
#include "xml/xpath/StepList.h"

namespace klxqv {

struct PathPrefix;  // Compile.cpp: one row of the prefix table

// One path query: its compiled steps and the state of its evaluation (see above).
struct XPathQuery {
    uint8_t atStart;         // 1 until the first piece was processed
    StepList steps;          // the compiled steps
    const char* expression;  // the normalised copy (in the text area) once construction is done
    int32_t errorCode;       // PathErrorCode
    int32_t lastToken;       // PathLexeme classified last
    XmlCursor* context;      // the caller's cursor, moved by evaluation
    NodeList* results;       // filled by evaluation

    // Compiles `text` and, when that succeeds, evaluates it from `cursor`'s element into `list`.
    // errorCode tells the outcome: 0 selected, 4 nothing selected, 1, 3 or 5 not compiled (3
    // also when memory ran out evaluating).
    XPathQuery(const char* text, XmlCursor* cursor, NodeList* list);
    // Compiles `text` only (no context, no results): for checking an expression and inspecting
    // its steps.
    explicit XPathQuery(const char* text);
    // Releases the text area and the steps.
    ~XPathQuery();
    XPathQuery(const XPathQuery&) = delete;
    XPathQuery& operator=(const XPathQuery&) = delete;

    // ---- Compilation (Compile.cpp) ----

    // An operand found by ScanOperand: its bytes (a literal's without the quotes), not copied.
    struct Operand {
        const char* start;  // the first byte
        uint32_t size;      // the number of bytes
    };

    // Normalise, then CompileSteps over the whole expression; true when errorCode stays 0.
    // An expression that gives no step at all (empty, blank, a lone "/") fails with 3.
    bool Compile();
    // Replaces expression by a copy without blanks (bytes 1 to 32) outside quoted sections.
    void Normalise();
    // Appends the steps of the normalised expression, piece by piece.
    void CompileSteps();
    // Classifies a token by its leading characters (the prefix table, in order).
    int32_t ReadToken(const char* token);
    // The name, number or literal at the start of `text` (its class in lastToken); false with
    // errorCode set when there is none.
    bool ScanOperand(const char* text, Operand& operand);
    // Compiles the text after a "[" (at `p`, inside the current piece) into the pending step and
    // appends it; false after a failure (errorCode set).
    bool CompilePredicate(const char* p);

    // ---- Evaluation (Evaluate.cpp) ----

    // Runs the compiled steps from the context cursor; errorCode becomes 0 or 4 (or 3 when
    // memory ran out).
    void Evaluate();

private:
    friend struct PathPrefix;
    // How the reading of a piece goes on after one of its lexemes.
    enum PieceRead : uint8_t { PieceGoesOn, PieceDone, PieceFailed };
    typedef PieceRead (XPathQuery::*LexemeHandler)(const PathPrefix* prefix, const char*& at);

    // The text area: the normalised expression, a working copy of it whose pieces end in NULs
    // (so that each reads as a string of its own), and the strings of the steps, cut out of a
    // third copy by a NUL after each. Small expressions fit into `localText`.
    enum : uint32_t { LocalTextSize = 208, TextPadding = 16 };
    char* text;              // the area: 3 x (length + 1) bytes
    char* pieces;            // the working copy
    char* strings;           // the copy the steps' strings point into
    uint8_t hasPending;      // whether a step is under construction (after the last of steps)
    char localText[LocalTextSize];

    // Makes room for the three copies of a normalised text of `length` bytes.
    bool ReserveText(uint32_t length);
    // Compiles one piece (the text between two separating slashes, NUL-terminated in `pieces`).
    void CompilePiece(const char* piece);
    // Handles an empty piece: a leading "/" or a "//".
    void CompileEmptyPiece(bool& emptySeen);
    // One handler per lexeme (the prefix table names them): each completes the pending step
    // from the text at `at`, moves `at` past what it read, and says how the piece goes on.
    PieceRead CompileOperandStep(const PathPrefix* prefix, const char*& at);
    PieceRead CompileWildcard(const PathPrefix* prefix, const char*& at);
    PieceRead CompileAxisStep(const PathPrefix* prefix, const char*& at);
    PieceRead CompileAttributeStep(const PathPrefix* prefix, const char*& at);
    PieceRead CompilePredicateStep(const PathPrefix* prefix, const char*& at);
    PieceRead CompileUnsupported(const PathPrefix* prefix, const char*& at);
    PieceRead CompileRefused(const PathPrefix* prefix, const char*& at);
    // The prefix table: every prefix with its lexeme code, axis and handler, in the order tested.
    static const PathPrefix PathPrefixes[];
    // The row of the prefix table that `token` begins with, or null.
    static const PathPrefix* FindPrefix(const char* token);
    // The lexeme code of a token that begins with `prefix` (null: none); stores the prefix's
    // code in lastToken as ReadToken does.
    int32_t Classify(const PathPrefix* prefix);
    // The operand as a string of the step (in `strings`).
    const char* KeepString(const Operand& operand);
    // A new step under construction, unless one is already; false (errorCode 3) when the heap
    // refused room for it.
    bool BeginStep();
    // The step under construction, built in place after the last of steps.
    PathStep& Pending() { return steps.items[steps.count]; }
    // The step under construction becomes the last of steps.
    void AppendPending();
    // Sets `predicate` of the pending step from its kind and fields.
    void ClassifyPredicate();
};

}  // namespace klxqv
