#include "tools/QueryHints.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

bool IsBlank(char c) { return c > 0 && c <= ' '; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }

std::string Trim(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The words of a text between blanks.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + ' ') {
        if (!IsBlank(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

bool IsAndOr(const std::string& word) { return word == "and" || word == "or"; }

void Warn(const std::string& part, const char* why, const char* expression) {
    std::fprintf(stderr, "klxqv: warning: '%s' is not used: %s in '%s'\n", part.c_str(), why, expression);
}

// One predicate as written, read the way compilation reads it: an operand ("@"? and a name),
// then "=" or "!=" and a quoted literal, or "]". Compilation stops there; the rest of the
// piece (up to the next "/") is never read.
struct WrittenPredicate {
    size_t open = 0;        // the "["
    std::string name;       // the operand as written, blanks included
    bool comparison = false;
    size_t readEnd = 0;     // just after what compilation reads
    size_t closeEnd = 0;    // just after the "]" that ends the predicate as written
};

class ExpressionText {
public:
    explicit ExpressionText(const char* expression) : text_(expression) {}

    // The end of the piece that starts at `from` (the next "/" or the end).
    size_t PieceEnd(size_t from) const {
        size_t slash = text_.find('/', from);
        return slash == std::string::npos ? text_.size() : slash;
    }
    size_t SkipBlanks(size_t at, size_t end) const {
        while (at < end && IsBlank(text_[at])) ++at;
        return at;
    }
    // The "]" at or after `at` that is not inside a literal, or `end`.
    size_t CloseOf(size_t at, size_t end) const {
        for (char quote = 0; at < end; ++at) {
            if (quote) quote = text_[at] == quote ? 0 : quote;
            else if (IsQuote(text_[at])) quote = text_[at];
            else if (text_[at] == ']') return at;
        }
        return end;
    }
    // The first `c` in [from, to), or `to`: a search that stays inside one piece.
    size_t FindIn(char c, size_t from, size_t to) const {
        const void* found = std::memchr(text_.data() + from, c, to - from);
        return found ? size_t(static_cast<const char*>(found) - text_.data()) : to;
    }
    std::string Part(size_t from, size_t to) const { return Trim(text_.substr(from, to - from)); }
    const std::string& Text() const { return text_; }

    WrittenPredicate ReadPredicate(size_t open, size_t end) const;

private:
    std::string text_;
};

WrittenPredicate ExpressionText::ReadPredicate(size_t open, size_t end) const {
    WrittenPredicate predicate;
    predicate.open = open;
    size_t at = open + 1;
    size_t nameStart = at;
    while (at < end && std::strchr("=!]'\"[", text_[at]) == nullptr) ++at;
    predicate.name = Part(nameStart, at);
    bool equals = at < end && text_[at] == '=';
    bool notEquals = at + 1 < end && text_[at] == '!' && text_[at + 1] == '=';
    if (equals || notEquals) {
        predicate.comparison = true;
        at = SkipBlanks(at + (equals ? 1 : 2), end);
        if (at < end && IsQuote(text_[at])) {
            size_t close = text_.find(text_[at], at + 1);
            at = close == std::string::npos || close >= end ? end : close + 1;
        }
        predicate.readEnd = at;
        size_t close = CloseOf(at, end);
        predicate.closeEnd = close < end ? close + 1 : end;
    } else {
        predicate.readEnd = at < end && text_[at] == ']' ? at + 1 : at;
        predicate.closeEnd = predicate.readEnd;
    }
    return predicate;
}

// The warnings about one predicate's own piece: what it holds past its test, and what follows
// it before the next "/".
void WarnInsidePiece(const ExpressionText& text, const WrittenPredicate& predicate, size_t pieceEnd,
                     const char* expression) {
    std::vector<std::string> words = Words(predicate.name);
    for (const std::string& word : words) {
        if (words.size() > 1 && IsAndOr(word)) {
            std::string joined;
            for (const std::string& w : words) joined += w;
            std::fprintf(stderr,
                         "klxqv: warning: '%s' is read as one name, '%s': a predicate makes one test ('and' and "
                         "'or' are not read) in '%s'\n",
                         predicate.name.c_str(), joined.c_str(), expression);
            break;
        }
    }
    if (predicate.comparison && predicate.closeEnd > predicate.readEnd) {
        size_t close = predicate.closeEnd - (text.Text()[predicate.closeEnd - 1] == ']' ? 1 : 0);
        std::string inner = text.Part(predicate.readEnd, close);
        std::vector<std::string> innerWords = Words(inner);
        bool andOr = !innerWords.empty() && IsAndOr(innerWords[0]);
        if (!inner.empty())
            Warn(inner, andOr ? "a predicate makes one test ('and' and 'or' are not read)" : "a predicate ends after its value",
                 expression);
    }
    std::string rest = text.Part(predicate.closeEnd, pieceEnd);
    if (!rest.empty())
        Warn(rest, rest[0] == '[' ? "a step takes one predicate" : "nothing after a predicate is read", expression);
}

}  // namespace

void WarnUnusedParts(const char* expression, const XPathQuery& query) {
    const PathStep* first = query.steps.First();
    // A predicate that comes first is stepped over when steps follow it (evaluation starts at
    // the step after it); any other predicate ends the path.
    bool firstSkipped = first != nullptr && first->axis == AxisSelf && query.steps.count > 1;
    ExpressionText text(expression);
    bool firstPredicate = true;
    for (size_t start = 0; start <= text.Text().size();) {
        size_t end = text.PieceEnd(start);
        size_t open = text.FindIn('[', start, end);
        if (open < end) {
            WrittenPredicate predicate = text.ReadPredicate(open, end);
            if (firstPredicate && firstSkipped) {
                Warn(text.Part(open, predicate.closeEnd), "a predicate written first is skipped when steps follow it",
                     expression);
            } else {
                WarnInsidePiece(text, predicate, end, expression);
                std::string after = text.Part(end, text.Text().size());
                if (!after.empty() && after != "/") Warn(after, "steps after a predicate are not used", expression);
                return;
            }
            firstPredicate = false;
        }
        start = end + 1;
    }
}

void NoteRootStep(const char* expression, const XPathQuery& query, const XmlDocument& document) {
    const PathStep* first = query.steps.First();
    if (first == nullptr || document.root == nullptr || first->axis != AxisChild || first->kind != LexName) return;
    if (std::strcmp(first->name, document.root->name) != 0) return;
    for (const XmlElement* child = document.root->firstChild; child; child = child->nextSibling) {
        if (std::strcmp(child->name, first->name) == 0) return;
    }
    std::fprintf(stderr,
                 "klxqv: note: paths start at the root element's children: the first step of '%s' names the root "
                 "element <%s> itself; leave that step out, or begin with '//'\n",
                 expression, first->name);
}
