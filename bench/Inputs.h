// The documents every parser and writer of the benchmark is given: the same bytes for all.
#pragma once

#include <string>
#include <vector>

struct BenchInput {
    std::string name;  // short label used in benchmark names ("freedesktop", "generated" ...)
    std::string text;  // the document, from the root element's '<' on
};

// The inputs of this run, loaded or generated on the first call. System files that are not
// installed are left out (with a note on standard error).
const std::vector<BenchInput>& BenchInputs();

// The text from the root element's '<' on: the declaration, comments, processing instructions
// and a DOCTYPE with its internal subset are cut off, since the toolkit's parser refuses a
// DOCTYPE. Empty when no root element is found.
std::string FromRootElement(const std::string& text);

// A generated document of about `targetBytes` bytes: wide (many sections and items) and deep
// (chains of nested elements), with attributes, the five entities, CDATA sections and long
// texts, indented with tabs and LF line ends. The same bytes on every call.
std::string GenerateDocument(size_t targetBytes);
