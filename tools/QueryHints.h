// What klxqv select says about a path expression beside its results: the parts that the
// library's subset reads past without using them, and a first step that names the root.
#pragma once

namespace klxqv {
struct XmlDocument;
struct XPathQuery;
}  // namespace klxqv

// Prints "klxqv: warning: 'PART' is not used: WHY in 'EXPR'" for each part of `expression`
// (compiled into `query` without error) that evaluation does not use: a second predicate of a
// step, what follows the value of a comparison ('and', 'or' ...), steps after a predicate, a
// predicate written first when steps follow it.
void WarnUnusedParts(const char* expression, const klxqv::XPathQuery& query);

// Prints a note when the first step is a child step naming the root element, which the root
// has no child of: paths start at the root's children.
void NoteRootStep(const char* expression, const klxqv::XPathQuery& query, const klxqv::XmlDocument& document);
