// Tokenizer: splits a text into tokens separated by characters of a delimiter set.
//
// The text is copied twice on construction: a working copy that splitting writes terminators
// into, and a pristine copy that recovers the delimiter a terminator replaced. Every split
// works as strtok from an explicit start, but with its own scan: no state is kept outside the
// object, so tokenizers on several threads and a caller's own strtok sequence do not disturb
// each other. Tokens are new heap arrays (new[]) that the caller releases with delete[].
#pragma once

#include <cstdint>

namespace klxqv {

// Splits a text into tokens (see above).
struct Tokenizer {
    char* working;           // the text; splits write NUL terminators into it
    char* pristine;          // the text as given, never written after construction
    char* delimiters;        // NUL-terminated delimiter set
    uint32_t position;       // where the next token is looked for
    uint32_t length;         // byte length of the text
    uint8_t keepDelimiters;  // tokens carry the delimiter that ended them
    uint8_t delimiterTokens; // a delimiter at the position is a token by itself

    // Default delimiters: space, tab, carriage return, line feed.
    explicit Tokenizer(const char* text);
    Tokenizer(const char* text, const char* delimiterSet);  // the delimiters of delimiterSet
    // The delimiters of delimiterSet; with `keep`, tokens carry the delimiter that ended them.
    Tokenizer(const char* text, const char* delimiterSet, bool keep);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // False when the heap refused a copy of the text or of the delimiters; such a tokenizer
    // acts on an empty text.
    bool Ready() const { return working && pristine && delimiters; }

    // With `flag`, a delimiter at the position is a token by itself.
    void SetDelimiterTokens(bool flag) { delimiterTokens = flag ? 1 : 0; }
    // Whether anything is left for NextToken (a delimiter token included).
    bool HasMoreTokens();
    bool HasMore() { return HasMoreTokens(); }  // HasMoreTokens
    // The next token as a new heap string; null when none is left, and null for a delimiter
    // token while keepDelimiters is off (the delimiter is consumed all the same).
    char* NextToken();
    char* Next() { return NextToken(); }  // NextToken
    // Replaces the delimiter set (kept for later calls), then works as NextToken. The text after
    // the position is restored first, so terminators of the old set no longer end tokens.
    char* NextTokenWith(const char* delimiterSet);
    // The number of tokens in the whole text; the position does not move.
    int32_t CountTokens();
    // The n-th token of the whole text (from 1) as a new heap string; null for n < 1 or beyond
    // the last token. The position does not move. A delimiter token is answered as NextToken
    // answers it: a one-character string with keepDelimiters on, null with it off.
    char* TokenAt(int32_t n);
    // True when delimiterTokens is on and the byte at the position is a delimiter.
    bool AtDelimiter() const { return delimiterTokens && position < length && IsDelimiter(position); }

private:
    void Init(const char* text, const char* delimiterSet, bool keep);
    bool IsDelimiter(uint32_t index) const;
    // Splits as strtok from `index` with the current set: the token's start or null. Writes a
    // terminator after the token.
    char* Split(uint32_t index);
};

}  // namespace klxqv
