#include "tools/StrictCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/ParseReport.h"

namespace {

struct CodeMessage {
    int code;
    const char* message;
};

const CodeMessage StrictMessages[] = {
    {StrictInvalidUtf8, "Invalid UTF-8"},
    {StrictIllegalCharacter, "Character not allowed in XML"},
    {StrictBadDeclaration, "Malformed XML declaration"},
    {StrictEncodingNotUtf8, "Encoding is not UTF-8 or US-ASCII"},
    {StrictBadName, "Invalid name"},
    {StrictRepeatedAttribute, "Attribute repeated in a tag"},
    {StrictUndefinedEntity, "Undefined entity (only amp, lt, gt, apos and quot are defined)"},
    {StrictBadCharacterReference, "Invalid character reference"},
    {StrictLessThanInValue, "'<' in an attribute value"},
    {StrictCdataEndInText, "']]>' in text"},
    {StrictNoRoot, "No root element"},
    {StrictSecondRoot, "Element after the root element"},
    {StrictTextOutsideRoot, "Text outside the root element"},
    {StrictMismatchedEndTag, "End tag does not match the open element"},
    {StrictUnclosedElement, "Element not closed"},
    {StrictBadTag, "Malformed tag"},
    {StrictBadComment, "Malformed comment"},
    {StrictBadProcessingInstruction, "Malformed processing instruction"},
    {StrictBadCdata, "Unterminated CDATA section"},
    {StrictBadReference, "'&' that does not start a reference"},
    {StrictMarkupNotAllowed, "Markup not allowed here"},
    {StrictNotCheckedDoctype, "it has a document type declaration, which is not read"},
    {StrictNotCheckedWideText, "the text is UTF-16 or UTF-32, and must be UTF-8"},
    {StrictNotCheckedName, "a name with bytes beyond ASCII, which the library does not read"},
};

// XML 1.0's Char: tab, line feed, carriage return and the code points from U+0020 on, less
// the surrogates (never decoded here), U+FFFE and U+FFFF.
bool IsLegalCharacter(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the UTF-8 sequence at `at` and its code point; 0 when it is not valid UTF-8
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut off).
size_t DecodeUtf8(const unsigned char* at, size_t left, uint32_t* c) {
    unsigned char lead = at[0];
    size_t length;
    uint32_t low;  // the smallest code point of this length
    if (lead < 0x80) {
        *c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, low = 0x80, *c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, low = 0x800, *c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, low = 0x10000, *c = lead & 0x07u;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) return 0;
        *c = (*c << 6) | (at[i] & 0x3Fu);
    }
    if (*c < low || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
    return length;
}

// The first byte that is not valid UTF-8 or not a legal character.
StrictResult CheckCharacters(const unsigned char* text, size_t size) {
    for (size_t at = 0; at < size;) {
        if (text[at] >= 0x20 && text[at] < 0x80) {
            ++at;
            continue;
        }
        uint32_t c = 0;
        size_t length = DecodeUtf8(text + at, size - at, &c);
        if (length == 0) return {StrictInvalidUtf8, at};
        if (!IsLegalCharacter(c)) return {StrictIllegalCharacter, at};
        at += length;
    }
    return {StrictWellFormed, 0};
}

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsNameStart(int c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }
bool IsNameByte(int c) { return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.'; }
bool IsBeyondAscii(int c) { return c >= 0x80; }

// Attribute names above this count in one tag are checked for repeats by sorting.
const size_t LinearAttributeCheck = 16;

// The structure of the document, in one pass. Each step returns false once it failed; the
// finding is then in `result`.
class StructureCheck {
public:
    StructureCheck(const unsigned char* text, size_t size) : text_(text), size_(size) {}

    StrictResult Run() {
        if (Document()) return {StrictWellFormed, 0};
        return result_;
    }

private:
    struct Name {
        size_t start;
        size_t length;
    };

    const unsigned char* text_;
    size_t size_;
    size_t at_ = 0;
    std::vector<Name> open_;        // the open elements, the innermost last
    std::vector<Name> attributes_;  // the attribute names of the tag being read
    StrictResult result_{StrictWellFormed, 0};

    bool Fail(int code, size_t offset) {
        result_ = {code, offset};
        return false;
    }
    int Peek(size_t offset = 0) const { return at_ + offset < size_ ? text_[at_ + offset] : -1; }
    bool Sees(const char* literal) const {
        size_t length = std::strlen(literal);
        return size_ - at_ >= length && std::memcmp(text_ + at_, literal, length) == 0;
    }
    bool SkipSpace() {
        size_t start = at_;
        while (IsSpace(Peek())) ++at_;
        return at_ > start;
    }
    std::string_view View(const Name& name) const {
        return std::string_view(reinterpret_cast<const char*>(text_) + name.start, name.length);
    }
    // Just after the next `terminator`, or false with `at_` unchanged.
    bool SkipPast(const char* terminator) {
        size_t length = std::strlen(terminator);
        for (size_t i = at_; i + length <= size_; ++i) {
            if (std::memcmp(text_ + i, terminator, length) == 0) {
                at_ = i + length;
                return true;
            }
        }
        return false;
    }

    bool Document();
    bool Misc(bool afterRoot);
    bool Declaration();
    bool PseudoAttribute(std::string_view& name, size_t& valueStart, std::string_view& value);
    bool ReadName(Name& name);
    bool Element();
    bool Content();
    bool StartTag();
    bool Attribute();
    bool RepeatedAttribute();
    bool AttributeValue();
    bool EndTag();
    bool Reference();
    bool CharacterReference(size_t ampersand);
    bool Comment();
    bool ProcessingInstruction();
    bool CharacterData();
};

// document ::= XMLDecl? Misc* element Misc*
bool StructureCheck::Document() {
    if (Sees("\xEF\xBB\xBF")) at_ = 3;
    if (Sees("<?xml") && (IsSpace(Peek(5)) || Peek(5) == '?')) {
        if (!Declaration()) return false;
    }
    return Misc(false) && Element() && Misc(true);
}

// Comments, processing instructions and white space, up to the root element (or the end).
bool StructureCheck::Misc(bool afterRoot) {
    for (;;) {
        SkipSpace();
        if (at_ >= size_) return afterRoot || Fail(StrictNoRoot, at_);
        if (Sees("<!--")) {
            if (!Comment()) return false;
        } else if (Sees("<?")) {
            if (!ProcessingInstruction()) return false;
        } else if (Sees("<!DOCTYPE")) {
            return Fail(afterRoot ? StrictMarkupNotAllowed : StrictNotCheckedDoctype, at_);
        } else if (Sees("<!") || Sees("</")) {
            return Fail(StrictMarkupNotAllowed, at_);
        } else if (Peek() == '<') {
            return afterRoot ? Fail(StrictSecondRoot, at_) : true;
        } else {
            return Fail(StrictTextOutsideRoot, at_);
        }
    }
}

// XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>', each part after white space.
bool StructureCheck::Declaration() {
    size_t start = at_;
    at_ += 5;
    int part = 0;  // 0 before version, 1 before encoding, 2 before standalone, 3 after it
    for (;;) {
        bool spaced = SkipSpace();
        if (Sees("?>")) {
            at_ += 2;
            return part > 0 || Fail(StrictBadDeclaration, start);
        }
        if (!spaced || at_ >= size_) return Fail(StrictBadDeclaration, at_ >= size_ ? start : at_);
        std::string_view name;
        std::string_view value;
        size_t valueStart = 0;
        size_t nameStart = at_;
        if (!PseudoAttribute(name, valueStart, value)) return false;
        bool digits = value.size() > 2 && std::all_of(value.begin() + 2, value.end(), IsDigit);
        if (part == 0 && name == "version") {
            if (value.substr(0, 2) != "1." || !digits) return Fail(StrictBadDeclaration, valueStart);
            part = 1;
        } else if (part == 1 && name == "encoding") {
            bool encName = !value.empty() && IsAsciiLetter(value[0]) &&
                           std::all_of(value.begin(), value.end(), [](char c) {
                               return IsAsciiLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
                           });
            if (!encName) return Fail(StrictBadDeclaration, valueStart);
            std::string lower(value);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(c | 0x20); });
            if (lower != "utf-8" && lower != "us-ascii") return Fail(StrictEncodingNotUtf8, valueStart);
            part = 2;
        } else if (part >= 1 && part <= 2 && name == "standalone") {
            if (value != "yes" && value != "no") return Fail(StrictBadDeclaration, valueStart);
            part = 3;
        } else {
            return Fail(StrictBadDeclaration, nameStart);
        }
    }
}

// NAME S? '=' S? ('"' VALUE '"' | "'" VALUE "'") inside the XML declaration.
bool StructureCheck::PseudoAttribute(std::string_view& name, size_t& valueStart, std::string_view& value) {
    size_t nameStart = at_;
    while (IsAsciiLetter(Peek())) ++at_;
    name = std::string_view(reinterpret_cast<const char*>(text_) + nameStart, at_ - nameStart);
    SkipSpace();
    if (Peek() != '=') return Fail(StrictBadDeclaration, at_ < size_ ? at_ : nameStart);
    ++at_;
    SkipSpace();
    int quote = Peek();
    if (quote != '"' && quote != '\'') return Fail(StrictBadDeclaration, at_ < size_ ? at_ : nameStart);
    valueStart = ++at_;
    while (at_ < size_ && text_[at_] != quote && text_[at_] != '>') ++at_;
    if (Peek() != quote) return Fail(StrictBadDeclaration, valueStart - 1);
    value = std::string_view(reinterpret_cast<const char*>(text_) + valueStart, at_ - valueStart);
    ++at_;
    return true;
}

// Name ::= NameStartChar NameChar*, here in ASCII; a byte beyond ASCII is not judged.
bool StructureCheck::ReadName(Name& name) {
    name.start = at_;
    int first = Peek();
    if (IsBeyondAscii(first)) return Fail(StrictNotCheckedName, at_);
    if (!IsNameStart(first)) return Fail(StrictBadName, at_ < size_ ? at_ : name.start);
    while (IsNameByte(Peek())) ++at_;
    if (IsBeyondAscii(Peek())) return Fail(StrictNotCheckedName, at_);
    name.length = at_ - name.start;
    return true;
}

// The root element with all its content: the open elements are kept on a stack, so that any
// depth is checked without recursion.
bool StructureCheck::Element() {
    if (!StartTag()) return false;
    while (!open_.empty()) {
        if (!Content()) return false;
    }
    return true;
}

// One piece of content of the innermost open element.
bool StructureCheck::Content() {
    if (at_ >= size_) return Fail(StrictUnclosedElement, open_.back().start - 1);
    if (Peek() == '&') return Reference();
    if (Peek() != '<') return CharacterData();
    if (Sees("</")) return EndTag();
    if (Sees("<!--")) return Comment();
    if (Sees("<![CDATA[")) {
        size_t start = at_;
        return SkipPast("]]>") || Fail(StrictBadCdata, start);
    }
    if (Sees("<?")) return ProcessingInstruction();
    if (Sees("<!")) return Fail(StrictMarkupNotAllowed, at_);
    return StartTag();
}

// CharData: anything up to the next '<' or '&', without "]]>".
bool StructureCheck::CharacterData() {
    while (at_ < size_ && text_[at_] != '<' && text_[at_] != '&') {
        if (Sees("]]>")) return Fail(StrictCdataEndInText, at_);
        ++at_;
    }
    return true;
}

// STag ::= '<' Name (S Attribute)* S? '>', or the same ending in '/>' (EmptyElemTag).
bool StructureCheck::StartTag() {
    ++at_;
    Name name;
    if (!ReadName(name)) return false;
    attributes_.clear();
    for (;;) {
        bool spaced = SkipSpace();
        if (Peek() == '>') {
            ++at_;
            open_.push_back(name);
            return attributes_.size() <= LinearAttributeCheck || RepeatedAttribute();
        }
        if (Sees("/>")) {
            at_ += 2;
            return attributes_.size() <= LinearAttributeCheck || RepeatedAttribute();
        }
        if (!spaced || at_ >= size_ || Peek() == '/') return Fail(StrictBadTag, at_ < size_ ? at_ : name.start - 1);
        if (!Attribute()) return false;
    }
}

// Attribute ::= Name Eq AttValue
bool StructureCheck::Attribute() {
    Name name;
    if (!ReadName(name)) return false;
    if (attributes_.size() < LinearAttributeCheck) {
        for (const Name& earlier : attributes_) {
            if (View(earlier) == View(name)) return Fail(StrictRepeatedAttribute, name.start);
        }
    }
    attributes_.push_back(name);
    SkipSpace();
    if (Peek() != '=') return Fail(StrictBadTag, at_ < size_ ? at_ : name.start);
    ++at_;
    SkipSpace();
    if (Peek() != '"' && Peek() != '\'') return Fail(StrictBadTag, at_ < size_ ? at_ : name.start);
    return AttributeValue();
}

// A tag with many attributes: a repeated name is found by sorting, so that a tag of n
// attributes costs n log n rather than n squared. The repeat reported is the one written
// first (its second occurrence).
bool StructureCheck::RepeatedAttribute() {
    std::vector<Name> sorted(attributes_);
    std::sort(sorted.begin(), sorted.end(), [this](const Name& a, const Name& b) {
        std::string_view x = View(a), y = View(b);
        return x != y ? x < y : a.start < b.start;
    });
    size_t first = SIZE_MAX;
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (View(sorted[i]) == View(sorted[i - 1])) first = std::min(first, sorted[i].start);
    }
    return first == SIZE_MAX || Fail(StrictRepeatedAttribute, first);
}

// AttValue: no '<', references checked, up to the quote that opened it.
bool StructureCheck::AttributeValue() {
    size_t open = at_;
    unsigned char quote = text_[at_++];
    for (;;) {
        if (at_ >= size_) return Fail(StrictBadTag, open);
        unsigned char c = text_[at_];
        if (c == quote) {
            ++at_;
            return true;
        }
        if (c == '<') return Fail(StrictLessThanInValue, at_);
        if (c == '&') {
            if (!Reference()) return false;
        } else {
            ++at_;
        }
    }
}

// ETag ::= '</' Name S? '>', naming the innermost open element.
bool StructureCheck::EndTag() {
    size_t start = at_;
    at_ += 2;
    Name name;
    if (!ReadName(name)) return false;
    SkipSpace();
    if (Peek() != '>') return Fail(StrictBadTag, at_ < size_ ? at_ : start);
    ++at_;
    if (View(name) != View(open_.back())) return Fail(StrictMismatchedEndTag, start);
    open_.pop_back();
    return true;
}

// Reference ::= '&' Name ';' (one of the five predefined entities) | CharRef
bool StructureCheck::Reference() {
    size_t ampersand = at_++;
    if (Peek() == '#') return CharacterReference(ampersand);
    size_t start = at_;
    // A name of bytes beyond ASCII names no predefined entity either: it is undefined.
    if (!IsNameStart(Peek()) && !IsBeyondAscii(Peek())) return Fail(StrictBadReference, ampersand);
    while (IsNameByte(Peek()) || IsBeyondAscii(Peek())) ++at_;
    if (Peek() != ';') return Fail(StrictBadReference, ampersand);
    std::string_view name(reinterpret_cast<const char*>(text_) + start, at_ - start);
    ++at_;
    static const char* const Predefined[] = {"amp", "lt", "gt", "apos", "quot"};
    for (const char* entity : Predefined) {
        if (name == entity) return true;
    }
    return Fail(StrictUndefinedEntity, ampersand);
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';', naming a legal character.
bool StructureCheck::CharacterReference(size_t ampersand) {
    ++at_;
    bool hex = Peek() == 'x';
    if (hex) ++at_;
    uint32_t value = 0;
    size_t digits = 0;
    for (;; ++digits, ++at_) {
        int c = Peek();
        int digit = IsDigit(c) ? c - '0' : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + uint32_t(digit);  // stays above once above
    }
    if (digits == 0 || Peek() != ';' || !IsLegalCharacter(value)) return Fail(StrictBadCharacterReference, ampersand);
    ++at_;
    return true;
}

// Comment ::= '<!--' ... '-->', with no "--" inside and no '-' before the closing "-->".
bool StructureCheck::Comment() {
    size_t start = at_;
    at_ += 4;
    for (; at_ + 1 < size_; ++at_) {
        if (text_[at_] != '-' || text_[at_ + 1] != '-') continue;
        if (Peek(2) != '>') return Fail(StrictBadComment, at_);
        at_ += 3;
        return true;
    }
    return Fail(StrictBadComment, start);
}

// PI ::= '<?' PITarget (S ...)? '?>', the target not "xml" in any case (the declaration is read
// at the start only).
bool StructureCheck::ProcessingInstruction() {
    size_t start = at_;
    at_ += 2;
    Name target;
    if (!ReadName(target)) {
        // No target: a malformed instruction; a target beyond ASCII stays not checked.
        return result_.code == StrictNotCheckedName ? false : Fail(StrictBadProcessingInstruction, start);
    }
    std::string_view name = View(target);
    if (name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return Fail(StrictBadProcessingInstruction, start);
    if (Sees("?>")) {
        at_ += 2;
        return true;
    }
    if (!IsSpace(Peek())) return Fail(StrictBadProcessingInstruction, at_ < size_ ? at_ : start);
    return SkipPast("?>") || Fail(StrictBadProcessingInstruction, start);
}

}  // namespace

StrictResult CheckWellFormed(const char* text, size_t size) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    // UTF-16 and UTF-32 markup has NUL bytes at the start; a byte-order mark before 8-bit text
    // is judged as the UTF-8 it is not.
    if (WideEncodingOf(text, size) != nullptr && std::memchr(text, 0, std::min<size_t>(size, 6)) != nullptr)
        return {StrictNotCheckedWideText, 0};
    StrictResult characters = CheckCharacters(bytes, size);
    StrictResult structure = StructureCheck(bytes, size).Run();
    // A character that is not legal makes the document ill-formed whatever else could not be
    // judged; of two violations, the first in the text is reported.
    if (characters.code == StrictWellFormed) return structure;
    if (structure.code == StrictWellFormed || IsNotChecked(structure.code)) return characters;
    return characters.offset <= structure.offset ? characters : structure;
}

const char* StrictMessage(int code) {
    for (const CodeMessage& entry : StrictMessages) {
        if (entry.code == code) return entry.message;
    }
    return "";
}
