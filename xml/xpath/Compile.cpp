// Compilation of path expressions into steps: normalisation, token classification, operand
// scanning and the recursive reader of steps and predicates.
#include <cstring>
#include <new>

#include "xml/xpath/Tokenizer.h"
#include "xml/xpath/XPathQuery.h"

namespace klxqv {

namespace {

// Prefixes that classify a token, tested in this order ("//" is handled apart: it sets
// lastToken but reads as an operand).
struct TokenPrefix {
    const char* prefix;
    uint32_t size;
    int32_t code;
};

const TokenPrefix TokenPrefixes[] = {
    {"ancestor-or-self::", 18, LexAncestorOrSelf},
    {"ancestor::", 10, LexAncestor},
    {"//", 2, LexDoubleSlash},
    {"descendant::", 12, LexDescendant},
    {"preceding-sibling::", 19, LexPrecedingSibling},
    {"preceding::", 11, LexPreceding},
    {"following-sibling::", 19, LexFollowingSibling},
    {"following::", 11, LexFollowing},
    {"parent::", 8, LexParent},
    {"..", 2, LexDotDot},
    {".", 1, LexDot},
    {"=", 1, LexEquals},
    {"!=", 2, LexNotEquals},
    {"::", 2, LexAxisSeparator},
    {"[", 1, LexOpenBracket},
    {"@", 1, LexAttribute},
    {"*", 1, LexWildcard},
};

// Length of the prefix that gave `code` (0 for codes without one).
uint32_t PrefixSize(int32_t code) {
    for (const TokenPrefix& entry : TokenPrefixes) {
        if (entry.code == code) return entry.size;
    }
    return 0;
}

// Character classes of operands.
enum : uint8_t { CharNameStart = 1, CharName = 2, CharDigit = 4, CharNameStop = 8 };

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
        bits[0] = CharNameStop;
    }
};

const CharClassTable CharClasses;

inline uint8_t ClassOf(char c) { return CharClasses.bits[uint8_t(c)]; }

char* CopyRun(const char* s, size_t size) {
    char* copy = new (std::nothrow) char[size + 1];
    if (copy) {
        std::memcpy(copy, s, size);
        copy[size] = '\0';
    }
    return copy;
}

// The decimal value of a run of digits, held at the largest 32-bit value.
int32_t DecimalValue(const char* digits) {
    int64_t value = 0;
    for (; *digits; ++digits) {
        value = value * 10 + (*digits - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return int32_t(value);
}

}  // namespace

// ---- Steps and the query object ----

PathStep::PathStep()
    : absolute(0), axis(AxisChild), position(-1), name(nullptr), attributeName(nullptr), value(nullptr), kind(0) {}

PathStep::~PathStep() {
    delete[] name;
    delete[] attributeName;
    delete[] value;
}

XPathQuery::XPathQuery(const char* text, XmlCursor* cursor, NodeList* list) {
    steps.Reset();
    expression = text;
    results = list;
    errorCode = PathNoError;
    lastToken = LexOperand;
    atStart = 1;
    freshWalk = 0;
    context = cursor;
    if (Compile()) Evaluate();
}

XPathQuery::XPathQuery(const char* text) {
    steps.Reset();
    expression = text;
    results = nullptr;
    errorCode = PathNoError;
    lastToken = LexOperand;
    atStart = 1;
    freshWalk = 0;
    context = nullptr;
    Compile();
}

XPathQuery::~XPathQuery() {
    while (PathStep* step = steps.PopFront()) delete step;
    // Construction always normalises, so the text is the query's own copy (or null).
    delete[] expression;
}

// ---- Compilation ----

bool XPathQuery::Compile() {
    Normalise();
    if (errorCode != PathNoError) return false;
    PathStep* slot = nullptr;
    CompileSteps(expression, slot);
    // A step still pending (the absolute step of a lone "/") is released with the compilation.
    delete slot;
    if (errorCode == PathNoError && steps.count == 0) errorCode = PathMalformed;
    return errorCode == PathNoError;
}

void XPathQuery::Normalise() {
    const char* text = expression;
    expression = nullptr;
    if (!text) {
        errorCode = PathMalformed;
        return;
    }
    char* output = new (std::nothrow) char[std::strlen(text) + 1];
    if (!output) {
        errorCode = PathMalformed;
        return;
    }
    char* end = output;
    *end = '\0';
    expression = output;
    Tokenizer quotes(text, "'\"", true);
    quotes.SetDelimiterTokens(true);
    if (!quotes.Ready()) {
        errorCode = PathMalformed;
        return;
    }
    static const char Blanks[] = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                                 "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20";
    bool inside = false;
    while (quotes.HasMoreTokens()) {
        char* token = quotes.NextToken();
        if (!token) {
            errorCode = PathMalformed;
            return;
        }
        if (inside) {
            size_t size = std::strlen(token);
            std::memcpy(end, token, size + 1);
            end += size;
        } else {
            // Outside quotes: the pieces between blanks, one after the other.
            Tokenizer words(token, Blanks);
            if (!words.Ready()) {
                delete[] token;
                errorCode = PathMalformed;
                return;
            }
            while (words.HasMoreTokens()) {
                char* word = words.NextToken();
                if (!word) {
                    delete[] token;
                    errorCode = PathMalformed;
                    return;
                }
                size_t size = std::strlen(word);
                std::memcpy(end, word, size + 1);
                end += size;
                delete[] word;
            }
        }
        delete[] token;
        // Any quote character ends the section it is in.
        inside = !inside;
    }
}

int32_t XPathQuery::ReadToken(const char* token) {
    if (!token) return LexEnd;
    for (const TokenPrefix& entry : TokenPrefixes) {
        if (std::strncmp(token, entry.prefix, entry.size) != 0) continue;
        lastToken = entry.code;
        return entry.code == LexDoubleSlash ? int32_t(LexOperand) : entry.code;
    }
    return LexOperand;
}

char* XPathQuery::ScanOperand(const char* text) {
    char first = text[0];
    if (first == '\0') {
        errorCode = PathMalformed;
        return nullptr;
    }
    const char* start = text;
    size_t size = 0;
    int32_t found;
    if (first == '\'' || first == '"') {
        // A literal: up to the next quote of the same kind, or to the end of the text.
        found = LexLiteral;
        lastToken = LexLiteral;
        if (text[1] == '\0') {
            errorCode = PathMalformed;
            lastToken = LexInvalid;
            return nullptr;
        }
        start = text + 1;
        const char* close = std::strchr(start, first);
        size = close ? size_t(close - start) : std::strlen(start);
    } else if (ClassOf(first) & CharNameStart) {
        found = LexName;
        for (; !(ClassOf(text[size]) & CharNameStop); ++size) {
            if (!(ClassOf(text[size]) & CharName)) {
                errorCode = PathInvalidCharacter;
                lastToken = LexInvalid;
                return nullptr;
            }
        }
    } else if (ClassOf(first) & CharDigit) {
        found = LexNumber;
        while (ClassOf(text[size]) & CharDigit) ++size;
        if (text[size] != ']' && text[size] != '\0') {
            errorCode = PathInvalidCharacter;
            lastToken = LexInvalid;
            return nullptr;
        }
    } else {
        errorCode = PathInvalidCharacter;
        lastToken = LexInvalid;
        return nullptr;
    }
    char* copy = CopyRun(start, size);
    if (!copy) {
        errorCode = PathMalformed;
        lastToken = LexInvalid;
        return nullptr;
    }
    lastToken = found;
    return copy;
}

bool XPathQuery::AppendSlot(PathStep*& slot) {
    if (!steps.Append(slot)) {
        errorCode = PathMalformed;
        return false;
    }
    slot = nullptr;
    return true;
}

namespace {

// Puts a new step into the slot, replacing one still there; false when the heap refused.
bool BeginStep(PathStep*& slot) {
    delete slot;
    slot = new (std::nothrow) PathStep();
    return slot != nullptr;
}

}  // namespace

int32_t XPathQuery::CompileSteps(const char* text, PathStep*& slot) {
    Tokenizer pieces(text, "/");
    if (!pieces.Ready()) {
        errorCode = PathMalformed;
        return LexInvalid;
    }
    // A "/" at the position comes out as an empty token; the "/" ending a piece is consumed.
    pieces.SetDelimiterTokens(true);
    bool emptySeen = false;
    for (;;) {
        if (!pieces.HasMoreTokens() || errorCode != PathNoError) return LexEnd;
        bool delimiter = pieces.AtDelimiter();
        char* token = pieces.NextToken();
        if (!token && !delimiter) {
            errorCode = PathMalformed;
            return LexInvalid;
        }
        if (!token || token[0] == '\0') {
            delete[] token;
            if (emptySeen) {
                // The second empty piece in a row.
                lastToken = LexDescendantOrSelf;
                emptySeen = false;
                if (!slot && !BeginStep(slot)) break;
                slot->axis = AxisDescendantOrSelf;
                slot->kind = LexDescendantOrSelf;
                if (!AppendSlot(slot)) return LexInvalid;
            } else {
                emptySeen = true;
                if (!BeginStep(slot)) break;
                if (atStart) {
                    // A leading "/": the path is absolute; the step stays pending for its piece.
                    slot->absolute = 1;
                } else {
                    slot->axis = AxisDescendantOrSelf;
                    slot->kind = lastToken;
                    if (!AppendSlot(slot)) return LexInvalid;
                }
            }
            atStart = 0;
            continue;
        }
        emptySeen = false;
        int32_t code = ReadToken(token);
        if (!slot && !BeginStep(slot)) {
            delete[] token;
            break;
        }
        slot->kind = code;
        switch (code) {
        case LexOperand: {
            char* operand = ScanOperand(token);
            if (!operand) {
                delete slot;
                slot = nullptr;
                break;
            }
            if (lastToken == LexLiteral) {
                // A literal cannot stand as a step.
                delete[] operand;
                lastToken = LexInvalid;
                errorCode = PathMalformed;
                break;
            }
            size_t size = std::strlen(operand);
            if (lastToken == LexNumber) {
                slot->position = DecimalValue(operand);
                delete[] operand;
            } else {
                slot->name = operand;
                slot->kind = LexName;
            }
            if (!AppendSlot(slot)) break;
            // The rest of the piece (a predicate, say) compiles as a token of its own.
            const char* rest = token + size;
            code = *rest ? CompileSteps(rest, slot) : lastToken;
            break;
        }
        case LexWildcard:
            slot->position = -1;
            if (!AppendSlot(slot)) break;
            code = CompileSteps(token + 1, slot);
            break;
        case LexAncestor:
        case LexAncestorOrSelf:
        case LexDescendant:
        case LexFollowingSibling:
        case LexPrecedingSibling:
        case LexDotDot:
            slot->axis = code == LexAncestor           ? AxisAncestor
                         : code == LexAncestorOrSelf   ? AxisAncestorOrSelf
                         : code == LexDescendant       ? AxisDescendant
                         : code == LexFollowingSibling ? AxisFollowingSibling
                         : code == LexPrecedingSibling ? AxisPrecedingSibling
                                                       : AxisParent;
            if (code == LexDotDot) slot->position = 0;
            if (!AppendSlot(slot)) break;
            code = CompileSteps(token + PrefixSize(code), slot);
            break;
        case LexAttribute: {
            slot->axis = AxisAttribute;
            char* operand = ScanOperand(token + 1);
            slot->attributeName = operand;
            // "@" must be followed by exactly one name.
            if (lastToken != LexName || !operand || token[1 + std::strlen(operand)] != '\0') {
                delete slot;
                slot = nullptr;
                errorCode = PathMalformed;
            } else {
                AppendSlot(slot);
            }
            break;
        }
        case LexFollowing:
        case LexPreceding:
            errorCode = PathUnsupported;
            break;
        case LexOpenBracket:
            slot->kind = LexOpenBracket;
            code = CompilePredicate(slot, token + 1);
            break;
        default:
            // ".", "=", "!=", "::", "parent::" cannot begin a step.
            errorCode = PathMalformed;
            break;
        }
        delete[] token;
        if (code == LexInvalid || errorCode != PathNoError) return code;
        atStart = 0;
    }
    // The heap refused a step.
    errorCode = PathMalformed;
    return LexInvalid;
}

int32_t XPathQuery::CompilePredicate(PathStep*& slot, const char* p) {
    const char* close = std::strchr(p, ']');
    if (!close) {
        errorCode = PathMalformed;
        return LexInvalid;
    }
    int32_t code = ReadToken(p);
    switch (code) {
    case LexOperand: {
        char* operand = ScanOperand(p);
        if (!operand) return LexInvalid;
        if (lastToken == LexLiteral) {
            delete[] operand;
            errorCode = PathInvalidCharacter;
            return LexInvalid;
        }
        if (lastToken == LexNumber) {
            // Numeric predicates are not supported.
            slot->position = DecimalValue(operand);
            slot->kind = LexNumber;
            delete[] operand;
            errorCode = PathUnsupported;
            return LexInvalid;
        }
        slot->name = operand;
        p += std::strlen(operand);
        if (p == close) {
            slot->axis = AxisSelf;
            return AppendSlot(slot) ? 10 : int32_t(LexInvalid);
        }
        // The operator after the name.
        return CompilePredicate(slot, p);
    }
    case LexAttribute: {
        ++p;
        char* operand = ScanOperand(p);
        slot->attributeName = operand;
        if (!operand || lastToken != LexName) {
            errorCode = PathMalformed;
            return LexInvalid;
        }
        p += std::strlen(operand);
        if (p == close) {
            slot->axis = AxisSelf;
            return AppendSlot(slot) ? int32_t(LexAttribute) : int32_t(LexInvalid);
        }
        if (p[0] == '=') {
            slot->kind = LexEquals;
            p += 1;
        } else if (p[0] == '!' && p[1] == '=') {
            slot->kind = LexNotEquals;
            p += 2;
        } else {
            errorCode = PathMalformed;
            return LexInvalid;
        }
        break;
    }
    case LexEquals:
    case LexNotEquals:
        p += code == LexEquals ? 1 : 2;
        slot->kind = code;
        break;
    default:
        errorCode = PathMalformed;
        return LexInvalid;
    }
    // The value of a comparison: a quoted literal. Nothing after it is read.
    char* operand = ScanOperand(p);
    slot->value = operand;
    if (operand && lastToken == LexLiteral) {
        slot->axis = AxisSelf;
        return AppendSlot(slot) ? 10 : int32_t(LexInvalid);
    }
    errorCode = PathMalformed;
    return LexInvalid;
}

}  // namespace klxqv
