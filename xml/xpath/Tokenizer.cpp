#include "xml/xpath/Tokenizer.h"

#include <cstring>
#include <new>

namespace klxqv {

namespace {

const char DefaultDelimiters[] = " \t\r\n";

// A new heap copy of `count` bytes of s, NUL-terminated; null when the heap refused.
char* CopyBytes(const char* s, size_t count) {
    char* copy = new (std::nothrow) char[count + 1];
    if (copy) {
        std::memcpy(copy, s, count);
        copy[count] = '\0';
    }
    return copy;
}

char* CopyText(const char* s) { return CopyBytes(s, std::strlen(s)); }

}  // namespace

Tokenizer::Tokenizer(const char* text) { Init(text, DefaultDelimiters, false); }

Tokenizer::Tokenizer(const char* text, const char* delimiterSet) { Init(text, delimiterSet, false); }

Tokenizer::Tokenizer(const char* text, const char* delimiterSet, bool keep) { Init(text, delimiterSet, keep); }

void Tokenizer::Init(const char* text, const char* delimiterSet, bool keep) {
    if (!text) text = "";
    if (!delimiterSet) delimiterSet = "";
    size_t size = std::strlen(text);
    working = CopyBytes(text, size);
    pristine = CopyBytes(text, size);
    delimiters = CopyText(delimiterSet);
    position = 0;
    length = Ready() ? uint32_t(size) : 0;
    keepDelimiters = keep ? 1 : 0;
    delimiterTokens = 0;
}

Tokenizer::~Tokenizer() {
    delete[] working;
    delete[] pristine;
    delete[] delimiters;
}

bool Tokenizer::IsDelimiter(uint32_t index) const {
    char c = working[index];
    for (const char* d = delimiters; *d; ++d) {
        if (*d == c) return true;
    }
    return false;
}

char* Tokenizer::Split(uint32_t index) {
    // What strtok does from an explicit start, without its hidden position (which the C
    // library may share between all threads, and which a caller's own strtok sequence needs):
    // skip delimiters, then end the token at the next delimiter with a NUL.
    char* start = working + index;
    start += std::strspn(start, delimiters);
    if (*start == '\0') return nullptr;
    char* end = start + std::strcspn(start, delimiters);
    if (*end != '\0') *end = '\0';
    return start;
}

bool Tokenizer::HasMoreTokens() {
    if (position >= length) return false;
    if (delimiterTokens) return true;
    return Split(position) != nullptr;
}

char* Tokenizer::NextToken() {
    if (!HasMoreTokens()) return nullptr;
    if (delimiterTokens && IsDelimiter(position)) {
        ++position;
        return keepDelimiters ? CopyBytes(pristine + position - 1, 1) : nullptr;
    }
    char* token = Split(position);
    if (!token) return nullptr;
    size_t size = std::strlen(token);
    // One past the terminator: the delimiter that ended the token is consumed with it.
    position = uint32_t(token - working + size + 1);
    char* copy = new (std::nothrow) char[size + 2];
    if (!copy) return nullptr;
    std::memcpy(copy, token, size);
    // The delimiter that ended the token; at the end of the text the pristine copy's NUL,
    // which appends nothing.
    copy[size] = keepDelimiters ? pristine[position - 1] : '\0';
    copy[size + 1] = '\0';
    return copy;
}

char* Tokenizer::NextTokenWith(const char* delimiterSet) {
    char* replacement = CopyText(delimiterSet ? delimiterSet : "");
    if (!replacement) return nullptr;
    delete[] delimiters;
    delimiters = replacement;
    if (position < length) std::memcpy(working + position, pristine + position, length - position);
    return NextToken();
}

int32_t Tokenizer::CountTokens() {
    if (!Ready()) return 0;
    std::memcpy(working, pristine, length);
    int32_t count = 0;
    uint32_t index = 0;
    while (index < length) {
        if (delimiterTokens && IsDelimiter(index)) {
            ++count;
            ++index;
            continue;
        }
        char* token = Split(index);
        if (!token) break;
        ++count;
        index = uint32_t(token - working + std::strlen(token) + 1);
    }
    return count;
}

char* Tokenizer::TokenAt(int32_t n) {
    if (n < 1) return nullptr;
    int32_t count = 0;
    uint32_t index = 0;
    const char* found = nullptr;
    bool delimiterToken = false;
    while (index < length && count < n) {
        if (delimiterTokens && IsDelimiter(index)) {
            ++count;
            ++index;
            delimiterToken = true;
            continue;
        }
        char* token = Split(index);
        if (!token) break;
        found = token;
        delimiterToken = false;
        ++count;
        index = uint32_t(token - working + std::strlen(token) + 1);
    }
    if (count != n) return nullptr;
    if (delimiterToken) return keepDelimiters ? CopyBytes(pristine + index - 1, 1) : nullptr;
    return found ? CopyText(found) : nullptr;
}

}  // namespace klxqv
