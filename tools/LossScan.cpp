#include "tools/LossScan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const LossTexts[LossKindCount] = {
    "comment not kept",
    "processing instruction not kept",
    "text beside child elements not kept",
    "text after a comment not kept",
    "text after a processing instruction not kept",
    "text before the root element not kept",
    "content after the root element not kept",
    "character reference written escaped",
    "entity reference written escaped",
    "encoding declaration not kept (the output says UTF-8)",
};

const char* const PredefinedEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The parser's white space, and its name bytes (ScanName).
bool IsParserSpace(char c) { return c >= 0x01 && c <= 0x20; }
bool IsParserNameByte(char c) { return c >= 0x21 && c <= 0x7E ? c != '/' && c != '=' && c != '>' : c == 0x7F; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAsciiNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
}

// Where a kind was first seen in a run of text, and how often.
struct Tally {
    size_t first = SIZE_MAX;
    uint32_t count = 0;
    void Add(size_t offset) {
        if (count++ == 0) first = offset;
    }
};

// What a run of character data holds: its first byte that is not white space, and the
// references the writer will escape (outside CDATA sections, which it writes as they are).
struct RunFacts {
    size_t content = SIZE_MAX;
    Tally characterReferences;
    Tally entityReferences;
};

// What came last inside an open element, which decides what becomes of the next run.
enum Preceding { AfterStartTag, AfterChild, AfterComment, AfterInstruction };

struct OpenElement {
    Preceding preceding = AfterStartTag;
    bool hasChild = false;
    RunFacts firstRun;  // the element's text: written only when it has no child element
};

class LossScanner {
public:
    explicit LossScanner(const InputText& input)
        : text_(input.data), size_(input.size), end_(std::strlen(input.data)) {}

    LossReport Run();

private:
    const char* text_;
    size_t size_;
    size_t end_;  // the parser's text ends at the first NUL
    size_t at_ = 0;
    std::vector<OpenElement> open_;
    bool rootDone_ = false;
    LossReport report_;

    bool Sees(size_t at, const char* literal) const {
        size_t length = std::strlen(literal);
        return end_ - at >= length && std::memcmp(text_ + at, literal, length) == 0;
    }
    size_t Find(size_t from, const char* literal) const {
        const char* found = std::strstr(text_ + from, literal);
        return found ? size_t(found - text_) : end_;
    }
    size_t FindByte(size_t from, char c) const {
        const void* found = std::memchr(text_ + from, c, end_ - from);
        return found ? size_t(static_cast<const char*>(found) - text_) : end_;
    }

    void ScanReferences(size_t from, size_t to, RunFacts& facts) const;
    RunFacts ScanRun();
    void PlaceRun(const RunFacts& run);
    void AddReferences(const RunFacts& facts);
    void Markup();
    void Instruction(size_t start);
    void Declaration(size_t start, size_t end);
    void StartTag();
    size_t Attribute(size_t at);
    void EndTag();
};

// One reference at `at` ('&'): a character reference, an entity reference or a plain '&'.
// Returns where the scan goes on.
size_t ClassifyReference(const char* text, size_t at, size_t to, RunFacts& facts) {
    for (const char* entity : PredefinedEntities) {
        size_t length = std::strlen(entity);
        if (to - at >= length && std::memcmp(text + at, entity, length) == 0) return at + length;
    }
    size_t p = at + 1;
    bool character = p < to && text[p] == '#';
    if (character) {
        ++p;
        bool hex = p < to && text[p] == 'x';
        if (hex) ++p;
        size_t digits = p;
        while (p < to && (hex ? IsHexDigit(text[p]) : IsDecimalDigit(text[p]))) ++p;
        if (p == digits) return at + 1;
    } else {
        size_t name = p;
        while (p < to && IsAsciiNameByte(text[p])) ++p;
        if (p == name) return at + 1;
    }
    if (p >= to || text[p] != ';') return at + 1;
    (character ? facts.characterReferences : facts.entityReferences).Add(at);
    return p + 1;
}

void LossScanner::ScanReferences(size_t from, size_t to, RunFacts& facts) const {
    for (size_t at = from; at < to;) {
        const void* amp = std::memchr(text_ + at, '&', to - at);
        if (!amp) break;
        at = ClassifyReference(text_, size_t(static_cast<const char*>(amp) - text_), to, facts);
    }
}

// Character data up to the next '<' that does not open a CDATA section: the parser's run.
RunFacts LossScanner::ScanRun() {
    RunFacts facts;
    for (;;) {
        size_t lt = FindByte(at_, '<');
        for (size_t i = at_; i < lt && facts.content == SIZE_MAX; ++i) {
            if (!IsBlank(text_[i])) facts.content = i;
        }
        ScanReferences(at_, lt, facts);
        at_ = lt;
        if (lt >= end_ || !Sees(lt, "<![CDATA[")) return facts;
        if (facts.content == SIZE_MAX) facts.content = lt;
        size_t close = Find(lt, "]]>");
        at_ = close < end_ ? close + 3 : end_;
    }
}

// A run's fate by what precedes it: an element's first run is its text; a later one is dropped.
void LossScanner::PlaceRun(const RunFacts& run) {
    if (open_.empty()) {
        if (run.content != SIZE_MAX) report_.Add(LossTextBeforeRoot, run.content);
        return;
    }
    OpenElement& element = open_.back();
    if (element.preceding == AfterStartTag) {
        element.firstRun = run;
        return;
    }
    if (run.content == SIZE_MAX) return;
    LossKind kind = element.preceding == AfterChild     ? LossTextBesideChildren
                    : element.preceding == AfterComment ? LossTextAfterComment
                                                        : LossTextAfterInstruction;
    report_.Add(kind, run.content);
}

void LossScanner::AddReferences(const RunFacts& facts) {
    const Tally* tallies[2] = {&facts.characterReferences, &facts.entityReferences};
    const LossKind kinds[2] = {LossCharacterReference, LossEntityReference};
    for (int i = 0; i < 2; ++i) {
        if (tallies[i]->count == 0) continue;
        report_.Add(kinds[i], tallies[i]->first);
        report_.count[kinds[i]] += tallies[i]->count - 1;
    }
}

LossReport LossScanner::Run() {
    if (Sees(0, "\xEF\xBB\xBF")) at_ = 3;  // the byte-order mark, which the writer keeps
    while (!rootDone_ && at_ < end_) {
        PlaceRun(ScanRun());
        if (at_ < end_) Markup();
    }
    // What follows the root is never read, up to the end of the input (past a NUL byte too).
    for (size_t i = at_; i < size_; ++i) {
        if (!IsBlank(text_[i])) {
            report_.Add(LossContentAfterRoot, i);
            break;
        }
    }
    return report_;
}

// The markup at '<', read as the parser reads it.
void LossScanner::Markup() {
    size_t start = at_;
    if (Sees(start, "<?")) {
        Instruction(start);
    } else if (Sees(start, "</")) {
        EndTag();
    } else if (Sees(start, "<!--")) {
        report_.Add(LossComment, start);
        size_t close = Find(start + 1, "-->");  // from the '!', as the parser searches
        at_ = close < end_ ? close + 3 : end_;
        if (!open_.empty()) open_.back().preceding = AfterComment;
    } else {
        StartTag();
    }
}

// A processing instruction ends at the first '>'. The XML declaration at the start is replaced
// by the writer's own; any other instruction is dropped.
void LossScanner::Instruction(size_t start) {
    size_t close = FindByte(start, '>');
    at_ = close < end_ ? close + 1 : end_;
    size_t bom = Sees(0, "\xEF\xBB\xBF") ? 3 : 0;
    bool declaration =
        start == bom && Sees(start, "<?xml") && (IsParserSpace(text_[start + 5]) || text_[start + 5] == '?');
    if (declaration) {
        Declaration(start, close);
        return;
    }
    report_.Add(LossProcessingInstruction, start);
    if (!open_.empty()) open_.back().preceding = AfterInstruction;
}

// The writer declares UTF-8: an encoding declared otherwise is lost, and the bytes mislabelled.
void LossScanner::Declaration(size_t start, size_t end) {
    std::string declaration(text_ + start, end - start);
    size_t name = declaration.find("encoding");
    if (name == std::string::npos) return;
    size_t at = declaration.find_first_of("\"'", name);
    if (at == std::string::npos) return;
    size_t close = declaration.find(declaration[at], at + 1);
    std::string value = declaration.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
    for (char& c : value) c = char(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    if (value != "utf-8" && value != "utf8" && value != "us-ascii" && value != "ascii")
        report_.Add(LossEncoding, start + at + 1);
}

// A start tag, its attributes read as the parser reads them (ScanName, then '=' and a quoted
// value, then any bytes up to 0x20 or above 0x7F).
void LossScanner::StartTag() {
    size_t at = at_ + 1;
    while (at < end_ && IsParserNameByte(text_[at])) ++at;
    while (at < end_ && IsParserSpace(text_[at])) ++at;
    while (at < end_ && text_[at] != '/' && text_[at] != '>') at = Attribute(at);
    if (!open_.empty()) open_.back().hasChild = true;
    if (at < end_ && text_[at] == '/') {
        at_ = at + 2;
        if (open_.empty()) rootDone_ = true;
        else open_.back().preceding = AfterChild;
        return;
    }
    at_ = at < end_ ? at + 1 : end_;
    open_.emplace_back();
}

// One attribute from its name; returns where the next one (or the tag's end) is looked for.
size_t LossScanner::Attribute(size_t at) {
    while (at < end_ && IsParserNameByte(text_[at])) ++at;
    while (at < end_ && IsParserSpace(text_[at])) ++at;
    ++at;  // the '='
    while (at < end_ && IsParserSpace(text_[at])) ++at;
    if (at >= end_) return end_;
    size_t close = FindByte(at + 1, text_[at]);
    RunFacts value;
    ScanReferences(at + 1, close, value);
    AddReferences(value);  // values are always written
    at = close < end_ ? close + 1 : end_;
    while (at < end_ && static_cast<signed char>(text_[at]) <= 0x20) ++at;
    return at;
}

// An end tag closes the innermost element: its first run was its text, written only when it
// has no child element.
void LossScanner::EndTag() {
    size_t close = FindByte(at_, '>');
    at_ = close < end_ ? close + 1 : end_;
    if (open_.empty()) return;
    OpenElement element = open_.back();
    open_.pop_back();
    if (element.hasChild) {
        if (element.firstRun.content != SIZE_MAX) report_.Add(LossTextBesideChildren, element.firstRun.content);
    } else {
        AddReferences(element.firstRun);
    }
    if (open_.empty()) rootDone_ = true;
    else open_.back().preceding = AfterChild;
}

}  // namespace

LossReport::LossReport() {
    for (size_t& offset : first) offset = SIZE_MAX;
}

void LossReport::Add(LossKind kind, size_t offset) {
    if (count[kind]++ == 0 || offset < first[kind]) first[kind] = offset;
}

bool LossReport::Any() const {
    for (uint32_t n : count) {
        if (n != 0) return true;
    }
    return false;
}

LossReport ScanLosses(const InputText& input) { return LossScanner(input).Run(); }

bool ReportLosses(const char* path, const InputText& input, const LossReport& report) {
    std::vector<int> kinds;
    for (int kind = 0; kind < LossKindCount; ++kind) {
        if (report.count[kind] != 0) kinds.push_back(kind);
    }
    std::sort(kinds.begin(), kinds.end(), [&](int a, int b) { return report.first[a] < report.first[b]; });
    for (int kind : kinds) {
        std::string message = LossTexts[kind];
        if (report.count[kind] > 1) message += " (and " + std::to_string(report.count[kind] - 1) + " more)";
        ReportAt(path, input, report.first[kind], "warning", message);
    }
    return !kinds.empty();
}
