// Compilation of path expressions into steps: normalisation, then one pass over the pieces of
// the expression (the texts between separating slashes) in which each lexeme is read by the
// handler that the prefix table gives it. Nothing recurses and nothing is copied twice: the
// text is copied three times up front (normalised, a working copy, a copy for the strings) and
// read in place, so compilation is linear in time and memory.
#include <cstring>
#include <new>

#include "xml/xpath/XPathQuery.h"

namespace klxqv {

// One row of the prefix table: a piece that begins with `prefix` is read by `handler`, and the
// step it begins has `axis`.
struct PathPrefix {
    const char* prefix;
    uint32_t size;
    int32_t code;   // PathLexeme, stored in lastToken when the prefix is found
    int32_t axis;   // PathAxis of the step
    XPathQuery::LexemeHandler handler;
};

// Tested in this order; the first that a token begins with classifies it. A token that begins
// with none is an operand (a name, a number or a literal).
const PathPrefix XPathQuery::PathPrefixes[] = {
    {"ancestor-or-self::", 18, LexAncestorOrSelf, AxisAncestorOrSelf, &XPathQuery::CompileAxisStep},
    {"ancestor::", 10, LexAncestor, AxisAncestor, &XPathQuery::CompileAxisStep},
    // Classified, but read as an operand; no piece begins with a slash.
    {"//", 2, LexDoubleSlash, AxisChild, &XPathQuery::CompileOperandStep},
    {"descendant::", 12, LexDescendant, AxisDescendant, &XPathQuery::CompileAxisStep},
    {"preceding-sibling::", 19, LexPrecedingSibling, AxisPrecedingSibling, &XPathQuery::CompileAxisStep},
    {"preceding::", 11, LexPreceding, AxisChild, &XPathQuery::CompileUnsupported},
    {"following-sibling::", 19, LexFollowingSibling, AxisFollowingSibling, &XPathQuery::CompileAxisStep},
    {"following::", 11, LexFollowing, AxisChild, &XPathQuery::CompileUnsupported},
    {"parent::", 8, LexParent, AxisChild, &XPathQuery::CompileRefused},
    {"..", 2, LexDotDot, AxisParent, &XPathQuery::CompileAxisStep},
    {".", 1, LexDot, AxisChild, &XPathQuery::CompileRefused},
    {"=", 1, LexEquals, AxisChild, &XPathQuery::CompileRefused},
    {"!=", 2, LexNotEquals, AxisChild, &XPathQuery::CompileRefused},
    {"::", 2, LexAxisSeparator, AxisChild, &XPathQuery::CompileRefused},
    {"[", 1, LexOpenBracket, AxisSelf, &XPathQuery::CompilePredicateStep},
    {"@", 1, LexAttribute, AxisAttribute, &XPathQuery::CompileAttributeStep},
    {"*", 1, LexWildcard, AxisChild, &XPathQuery::CompileWildcard},
};

namespace {

// Character classes: of operands, and the bytes that normalisation and the split into pieces
// stop at.
enum : uint8_t {
    CharNameStart = 1,  // begins a name
    CharName = 2,       // continues a name
    CharDigit = 4,
    CharNameStop = 8,   // ends a name: "(", "=", "!", "]", "[" and the NUL
    CharBlank = 16,     // bytes 1 to 32, which normalisation removes outside quotes
    CharQuote = 32,
    CharPieceStop = 64, // "/", a quote or the NUL
    CharEnd = 128,      // the NUL
};

struct CharClassTable {
    uint8_t bits[256];
    CharClassTable() : bits() {
        for (int c = 'a'; c <= 'z'; ++c) bits[c] = CharNameStart | CharName;
        for (int c = 'A'; c <= 'Z'; ++c) bits[c] = CharNameStart | CharName;
        for (int c = '0'; c <= '9'; ++c) bits[c] = CharName | CharDigit;
        bits[uint8_t(':')] = CharNameStart | CharName;
        bits[uint8_t('_')] = CharNameStart | CharName;
        bits[uint8_t('.')] = CharName;
        bits[uint8_t('-')] = CharName;
        for (const char* c = "(=!]["; *c; ++c) bits[uint8_t(*c)] = CharNameStop;
        bits[0] = CharNameStop | CharPieceStop | CharEnd;
        for (int c = 1; c <= 32; ++c) bits[c] |= CharBlank;
        bits[uint8_t('\'')] |= CharQuote | CharPieceStop;
        bits[uint8_t('"')] |= CharQuote | CharPieceStop;
        bits[uint8_t('/')] |= CharPieceStop;
    }
};

const CharClassTable CharClasses;

inline uint8_t ClassOf(char c) { return CharClasses.bits[uint8_t(c)]; }

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }

// The decimal value of a run of digits, held at the largest 32-bit value.
int32_t DecimalValue(const XPathQuery::Operand& digits) {
    int64_t value = 0;
    for (uint32_t i = 0; i < digits.size; ++i) {
        value = value * 10 + (digits.start[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

// Where the piece that begins at `at` ends: at the next "/" outside quoted literals, or at the
// terminating NUL. A literal runs from a quote to the next quote of the same kind, or to the end
// of the text, as ScanOperand reads it, so every byte inside it belongs to it.
char* PieceEnd(char* at) {
    for (;; ++at) {
        while (!(ClassOf(*at) & CharPieceStop)) ++at;
        char c = *at;
        if (!IsQuote(c)) return at;
        char* close = std::strchr(at + 1, c);
        if (!close) return at + std::strlen(at);
        at = close;
    }
}

}  // namespace

// ---- The query object ----

XPathQuery::XPathQuery(const char* source, XmlCursor* cursor, NodeList* list)
    : atStart(1), expression(source), errorCode(PathNoError), lastToken(LexOperand), context(cursor),
      results(list), text(nullptr), pieces(nullptr), strings(nullptr), hasPending(0) {
    if (Compile()) Evaluate();
}

XPathQuery::XPathQuery(const char* source)
    : atStart(1), expression(source), errorCode(PathNoError), lastToken(LexOperand), context(nullptr),
      results(nullptr), text(nullptr), pieces(nullptr), strings(nullptr), hasPending(0) {
    Compile();
}

XPathQuery::~XPathQuery() {
    if (text != localText) delete[] text;
}

bool XPathQuery::ReserveText(uint32_t length) {
    if (length > UINT32_MAX / 3 - 16) return false;
    // The three copies, and room for a word-wide read past the last string.
    uint32_t size = 3 * (length + 1) + TextPadding;
    text = size <= LocalTextSize ? localText : new (std::nothrow) char[size];
    if (!text) return false;
    pieces = text + length + 1;
    strings = pieces + length + 1;
    return true;
}

// ---- Compilation ----

bool XPathQuery::Compile() {
    Normalise();
    if (errorCode != PathNoError) return false;
    CompileSteps();
    // A step still pending (the absolute step of a lone "/") is dropped with the compilation.
    hasPending = 0;
    if (errorCode == PathNoError && steps.count == 0) errorCode = PathMalformed;
    return errorCode == PathNoError;
}

void XPathQuery::Normalise() {
    const char* source = expression;
    expression = nullptr;
    size_t length = source ? std::strlen(source) : 0;
    if (!source || length >= UINT32_MAX || !ReserveText(uint32_t(length))) {
        errorCode = PathMalformed;
        return;
    }
    // Any quote character ends the section it is in; quotes are not paired by kind here.
    char* out = text;
    bool inside = false;
    for (const char* at = source;; ++at) {
        char c = *at;
        uint8_t kind = ClassOf(c) & (CharBlank | CharQuote | CharEnd);
        if (kind == 0) {
            // The common case: a byte that stays.
            *out++ = c;
            continue;
        }
        if (kind & CharEnd) break;
        if (kind & CharQuote) inside = !inside;
        if ((kind & CharQuote) || inside) *out++ = c;
    }
    *out = '\0';
    size_t size = size_t(out - text) + 1;
    std::memcpy(pieces, text, size);
    std::memcpy(strings, text, size);
    expression = text;
}

const PathPrefix* XPathQuery::FindPrefix(const char* token) {
    // Most tokens are names that begin like no prefix: the first byte tells.
    for (const PathPrefix& entry : PathPrefixes) {
        if (token[0] == entry.prefix[0] && std::strncmp(token, entry.prefix, entry.size) == 0) return &entry;
    }
    return nullptr;
}

int32_t XPathQuery::Classify(const PathPrefix* prefix) {
    if (!prefix) return LexOperand;
    lastToken = prefix->code;
    return prefix->code == LexDoubleSlash ? int32_t(LexOperand) : prefix->code;
}

int32_t XPathQuery::ReadToken(const char* token) { return token ? Classify(FindPrefix(token)) : int32_t(LexEnd); }

bool XPathQuery::ScanOperand(const char* source, Operand& operand) {
    char first = source[0];
    if (first == '\0') {
        errorCode = PathMalformed;
        return false;
    }
    operand.start = source;
    size_t size = 0;
    int32_t found;
    if (IsQuote(first)) {
        // A literal: up to the next quote of the same kind, or to the end of the text.
        found = LexLiteral;
        if (source[1] == '\0') {
            errorCode = PathMalformed;
            lastToken = LexInvalid;
            return false;
        }
        operand.start = source + 1;
        const char* close = std::strchr(operand.start, first);
        size = close ? size_t(close - operand.start) : std::strlen(operand.start);
    } else if (ClassOf(first) & CharNameStart) {
        found = LexName;
        for (; !(ClassOf(source[size]) & CharNameStop); ++size) {
            if (!(ClassOf(source[size]) & CharName)) {
                errorCode = PathInvalidCharacter;
                lastToken = LexInvalid;
                return false;
            }
        }
    } else if (ClassOf(first) & CharDigit) {
        found = LexNumber;
        while (ClassOf(source[size]) & CharDigit) ++size;
        if (source[size] != ']' && source[size] != '\0') {
            errorCode = PathInvalidCharacter;
            lastToken = LexInvalid;
            return false;
        }
    } else {
        errorCode = PathInvalidCharacter;
        lastToken = LexInvalid;
        return false;
    }
    operand.size = uint32_t(size);
    lastToken = found;
    return true;
}

const char* XPathQuery::KeepString(const Operand& operand) {
    // The operand lies in the working copy; the same bytes of the strings copy become the
    // string, ended by a NUL over the byte after it, which no other string uses.
    char* kept = strings + (operand.start - pieces);
    kept[operand.size] = '\0';
    return kept;
}

bool XPathQuery::BeginStep() {
    if (hasPending) return true;
    // Built where it will stay: no copy of a step just written.
    PathStep* step = steps.Open();
    if (!step) {
        errorCode = PathMalformed;
        return false;
    }
    *step = PathStep();
    hasPending = 1;
    return true;
}

void XPathQuery::AppendPending() {
    steps.Commit();
    hasPending = 0;
}

void XPathQuery::CompileSteps() {
    char* at = pieces;
    bool emptySeen = false;
    while (*at != '\0' && errorCode == PathNoError) {
        if (*at == '/') {
            // A slash at the position is an empty piece of its own.
            CompileEmptyPiece(emptySeen);
            ++at;
            continue;
        }
        // A piece, and the slash that ends it.
        char* end = PieceEnd(at);
        bool last = *end == '\0';
        *end = '\0';
        emptySeen = false;
        CompilePiece(at);
        atStart = 0;
        at = last ? end : end + 1;
    }
}

void XPathQuery::CompileEmptyPiece(bool& emptySeen) {
    if (emptySeen) {
        // The second empty piece in a row: a descendant-or-self step of its own kind.
        lastToken = LexDescendantOrSelf;
        emptySeen = false;
        if (!BeginStep()) return;
        Pending().axis = AxisDescendantOrSelf;
        Pending().kind = LexDescendantOrSelf;
        AppendPending();
    } else {
        emptySeen = true;
        // A step still pending is replaced.
        hasPending = 0;
        if (!BeginStep()) return;
        if (atStart) {
            // A leading "/": the path is absolute; the step stays pending for its piece.
            Pending().absolute = 1;
        } else {
            Pending().axis = AxisDescendantOrSelf;
            Pending().kind = lastToken;
            AppendPending();
        }
    }
    atStart = 0;
}

void XPathQuery::CompilePiece(const char* piece) {
    // Each lexeme reads at least one byte: a name, "*" or an axis prefix lets the piece go on
    // with the rest (a predicate written behind a name is the next step); "@" and a name, and a
    // predicate, end it.
    const char* at = piece;
    while (*at != '\0') {
        const PathPrefix* prefix = FindPrefix(at);
        int32_t code = Classify(prefix);
        if (!BeginStep()) return;
        Pending().kind = code;
        LexemeHandler handler = prefix ? prefix->handler : &XPathQuery::CompileOperandStep;
        if ((this->*handler)(prefix, at) != PieceGoesOn) return;
    }
}

XPathQuery::PieceRead XPathQuery::CompileOperandStep(const PathPrefix*, const char*& at) {
    Operand operand;
    if (!ScanOperand(at, operand)) {
        // errorCode is the scan's; the step is discarded.
        hasPending = 0;
        return PieceFailed;
    }
    if (lastToken == LexLiteral) {
        // A literal cannot stand as a step.
        lastToken = LexInvalid;
        errorCode = PathMalformed;
        return PieceFailed;
    }
    if (lastToken == LexNumber) {
        Pending().position = DecimalValue(operand);
    } else {
        Pending().name = KeepString(operand);
        Pending().nameSize = operand.size;
        Pending().kind = LexName;
    }
    AppendPending();
    at = operand.start + operand.size;
    return PieceGoesOn;
}

XPathQuery::PieceRead XPathQuery::CompileWildcard(const PathPrefix*, const char*& at) {
    Pending().position = -1;
    AppendPending();
    at += 1;
    return PieceGoesOn;
}

XPathQuery::PieceRead XPathQuery::CompileAxisStep(const PathPrefix* prefix, const char*& at) {
    Pending().axis = prefix->axis;
    if (prefix->axis == AxisParent) Pending().position = 0;
    AppendPending();
    at += prefix->size;
    return PieceGoesOn;
}

XPathQuery::PieceRead XPathQuery::CompileAttributeStep(const PathPrefix*, const char*& at) {
    // "@" must be followed by exactly one name.
    Pending().axis = AxisAttribute;
    Operand operand;
    if (!ScanOperand(at + 1, operand) || lastToken != LexName || operand.start[operand.size] != '\0') {
        hasPending = 0;
        errorCode = PathMalformed;
        return PieceFailed;
    }
    Pending().attributeName = KeepString(operand);
    AppendPending();
    return PieceDone;
}

XPathQuery::PieceRead XPathQuery::CompilePredicateStep(const PathPrefix*, const char*& at) {
    Pending().kind = LexOpenBracket;
    // Nothing after the predicate is read: the rest of the piece is ignored.
    return CompilePredicate(at + 1) ? PieceDone : PieceFailed;
}

XPathQuery::PieceRead XPathQuery::CompileUnsupported(const PathPrefix*, const char*&) {
    errorCode = PathUnsupported;
    return PieceFailed;
}

XPathQuery::PieceRead XPathQuery::CompileRefused(const PathPrefix*, const char*&) {
    // ".", "=", "!=", "::", "parent::" cannot begin a step.
    errorCode = PathMalformed;
    return PieceFailed;
}

bool XPathQuery::CompilePredicate(const char* p) {
    const char* close = std::strchr(p, ']');
    if (!close) {
        errorCode = PathMalformed;
        return false;
    }
    // The operand: a name, then the end or an operator; "@" and a name, then the end or an
    // operator; or an operator. A second round reads the operator after a name.
    Operand operand;
    for (;;) {
        int32_t code = ReadToken(p);
        if (code == LexOperand) {
            if (!ScanOperand(p, operand)) return false;
            if (lastToken == LexLiteral) {
                errorCode = PathInvalidCharacter;
                return false;
            }
            if (lastToken == LexNumber) {
                // Numeric predicates are not supported.
                Pending().position = DecimalValue(operand);
                Pending().kind = LexNumber;
                errorCode = PathUnsupported;
                return false;
            }
            Pending().name = KeepString(operand);
            Pending().nameSize = operand.size;
            p = operand.start + operand.size;
            if (p == close) break;
            continue;
        }
        if (code == LexAttribute) {
            ++p;
            if (!ScanOperand(p, operand) || lastToken != LexName) {
                errorCode = PathMalformed;
                return false;
            }
            Pending().attributeName = KeepString(operand);
            p = operand.start + operand.size;
            if (p == close) break;
            if (p[0] == '=') {
                Pending().kind = LexEquals;
                p += 1;
            } else if (p[0] == '!' && p[1] == '=') {
                Pending().kind = LexNotEquals;
                p += 2;
            } else {
                errorCode = PathMalformed;
                return false;
            }
        } else if (code == LexEquals || code == LexNotEquals) {
            p += code == LexEquals ? 1 : 2;
            Pending().kind = code;
        } else {
            errorCode = PathMalformed;
            return false;
        }
        // The value of a comparison: a quoted literal. Nothing after it is read.
        if (!ScanOperand(p, operand) || lastToken != LexLiteral) {
            errorCode = PathMalformed;
            return false;
        }
        Pending().value = KeepString(operand);
        break;
    }
    Pending().axis = AxisSelf;
    ClassifyPredicate();
    AppendPending();
    return true;
}

void XPathQuery::ClassifyPredicate() {
    if (Pending().kind == LexOpenBracket) {
        Pending().predicate = Pending().name ? PredicateChild : PredicateAttribute;
    } else if (Pending().kind == LexEquals) {
        Pending().predicate = Pending().name            ? PredicateChildText
                            : Pending().attributeName ? PredicateAttributeValue
                                                    : PredicateAlways;
    } else {
        Pending().predicate = Pending().name            ? PredicateChildTextDiffers
                            : Pending().attributeName ? PredicateAttributeDiffers
                                                    : PredicateAlways;
    }
}

}  // namespace klxqv
