// The codes of path queries and the compiled step: error codes, axes, lexemes, predicate kinds.
#pragma once

#include <cstdint>

namespace klxqv {

// Codes of errorCode and of the document's pathErrorCode; XmlDocument::PathError gives their
// messages.
enum PathErrorCode : int32_t {
    PathNoError = 0,           // at least one element was selected
    PathInvalidCharacter = 1,  // a character that cannot start or continue an operand
    PathReservedWord = 2,      // never produced; kept for its message
    PathMalformed = 3,         // the expression has no valid form (or memory ran out)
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

// What a step tests when it is a predicate; PredicateNone on every other step. Compilation sets
// it from the predicate's kind and fields, and evaluation asks it, and nothing else, whether a
// step is a predicate and which test it makes.
enum PathPredicate : uint8_t {
    PredicateNone = 0,
    PredicateChild,            // [m]: some child is named m
    PredicateChildText,        // [m='v']: some child named m has the text v
    PredicateAttribute,        // [@m]: the element has an attribute m
    PredicateAttributeValue,   // [@m='v']: some attribute m has the value v
    PredicateChildTextDiffers, // [m!='v']: some child is named m and none of them has the text v
    PredicateAttributeDiffers, // [@m!='v']: the element has attributes, none of them m with value v
    PredicateAlways,           // [='v'], [!='v']: holds at every element
};

// One compiled step. Its strings live in the query's text area, which owns them; at least 16
// bytes of that area follow each of them, so that names can be compared a word at a time.
struct PathStep {
    uint8_t absolute;           // 1 on the first step of an expression that begins with "/"
    uint8_t predicate;          // PathPredicate
    int32_t axis;               // PathAxis
    int32_t position;           // -1; 0 on a ".." step; the value of a step written as a number
    uint32_t nameSize;          // the bytes of `name` (0 without one)
    const char* name;           // element name of a name step or of a child predicate, or null
    const char* attributeName;  // attribute name of an "@" step or of an attribute predicate, or null
    const char* value;          // literal of a comparison predicate, or null
    int32_t kind;               // PathLexeme: how the step was written / which test a predicate makes

    // A new step: child axis, position -1, no strings, kind 0.
    PathStep()
        : absolute(0), predicate(PredicateNone), axis(AxisChild), position(-1), nameSize(0), name(nullptr),
          attributeName(nullptr), value(nullptr), kind(LexOperand) {}
};

}  // namespace klxqv
