// The documents every parser and writer of the benchmark is given: the same bytes for all.
#pragma once

#include <string>
#include <vector>

struct BenchInput {
    std::string name;  // short label used in benchmark names ("freedesktop", "attributes" ...)
    std::string text;  // the document, from the root element's '<' on
};

// The names of every input, in the order of the tables: the two system files, then the two
// generated shapes.
const std::vector<std::string>& BenchInputNames();

// The inputs of this run, loaded or generated on the first call. With a non-empty `only`, just
// the input of that name (a child process of the regimes measures one case). System files that
// are not installed are left out (with a note on standard error).
const std::vector<BenchInput>& BenchInputs(const std::string& only = std::string());

// The text from the root element's '<' on: the declaration, comments, processing instructions
// and a DOCTYPE with its internal subset are cut off, since the toolkit's parser refuses a
// DOCTYPE. Empty when no root element is found.
std::string FromRootElement(const std::string& text);

// Generated documents of about `targetBytes` bytes, indented with tabs and LF line ends, the
// same bytes on every call. Attribute-heavy: an inventory of sites, racks, devices and ports,
// mostly empty elements with three to ten attributes (values of 1 to 40 bytes, both quotes,
// now and then an entity), short texts, a few deep chains. Text-heavy: a library of books,
// chapters and paragraphs whose texts of 100 bytes to several kilobytes make up most of the
// bytes, with entities, now and then a CDATA section, and few attributes.
std::string GenerateAttributeDocument(size_t targetBytes);
std::string GenerateTextDocument(size_t targetBytes);
