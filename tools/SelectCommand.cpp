// klxqv select [--first] [--count | --xml] EXPR FILE: runs a path expression from the root
// element of a file and prints what it selected.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/Commands.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

const char SelectUsage[] =
    "usage: klxqv select [--first] [--count | --xml] EXPR FILE\n"
    "\n"
    "Parses FILE ('-' is standard input), runs the path expression EXPR with a cursor on the\n"
    "root element and prints the selected elements in the order of selection, one line each:\n"
    "its location from the root, each step the element's name and its position among its\n"
    "parent's children of that name, e.g. /catalog[1]/book[3]/title[1].\n"
    "\n"
    "options:\n"
    "  --first     only the first selected element\n"
    "  --count     print the number of selected elements instead (0 when nothing was selected)\n"
    "  --xml       print each selected element with its subtree as XML text, without declaration\n"
    "  -h, --help  show this help\n"
    "  --          the argument that follows is EXPR, even if it starts with '-'\n"
    "\n"
    "A relative path such as 'book' starts at the root element's children, and so does\n"
    "'/book'; '//book' also tests the root element. An attribute step or a predicate selects\n"
    "the element that carries the attribute or satisfies the predicate.\n"
    "\n"
    "Exit status: 0 something was selected; 1 nothing was selected (\"error 4: No match found\"\n"
    "on standard error) or FILE did not parse; 2 EXPR does not compile (\"error CODE: MESSAGE\"\n"
    "on standard error), a usage or file error.\n";

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// "error CODE: MESSAGE" of the document's last query on standard error.
void ReportPathError(const XmlDocument& document) {
    std::fprintf(stderr, "error %d: %s\n", int(document.pathErrorCode), document.PathError());
}

// Standard output in large pieces; false once a write failed (already reported).
struct Output {
    std::string pending;
    bool ok = true;
    void Line(const char* bytes, size_t size) {
        pending.append(bytes, size);
        pending += '\n';
        if (pending.size() >= (1u << 16)) Flush();
    }
    void Line(const std::string& text) { Line(text.data(), text.size()); }
    bool Flush() {
        if (ok && !pending.empty()) ok = WriteOutput(nullptr, pending.data(), pending.size());
        pending.clear();
        return ok;
    }
};

// Locations of elements from the root. The positions of all children of a parent are found in
// one pass over them and kept, so that listing many siblings does not rescan them each time.
struct Locator {
    std::unordered_map<const XmlElement*, uint32_t> positions;

    uint32_t Position(const XmlElement* element) {
        if (!element->parent) return 1;
        auto known = positions.find(element);
        if (known != positions.end()) return known->second;
        std::unordered_map<std::string, uint32_t> seen;
        for (const XmlElement* child = element->parent->firstChild; child; child = child->nextSibling) {
            positions[child] = ++seen[child->name ? child->name : ""];
        }
        return positions[element];
    }

    std::string Location(const XmlElement* element) {
        std::vector<const XmlElement*> line;
        for (; element; element = element->parent) line.push_back(element);
        std::string out;
        for (auto at = line.rbegin(); at != line.rend(); ++at) {
            out += '/';
            out += (*at)->name ? (*at)->name : "";
            out += '[';
            out += std::to_string(Position(*at));
            out += ']';
        }
        return out;
    }
};

}  // namespace

int SelectCommand(int argc, char** argv) {
    bool first = false;
    bool count = false;
    bool xml = false;
    int i = 0;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (IsHelp(arg)) {
            std::fputs(SelectUsage, stdout);
            return ExitOk;
        }
        if (std::strcmp(arg, "--first") == 0) {
            first = true;
        } else if (std::strcmp(arg, "--count") == 0) {
            count = true;
        } else if (std::strcmp(arg, "--xml") == 0) {
            xml = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return UsageError(std::string("select: unknown option '") + arg + "' (try 'klxqv select --help')");
        } else {
            break;
        }
    }
    if (count && xml) return UsageError("select: --count and --xml cannot be combined (try 'klxqv select --help')");
    if (argc - i != 2) return UsageError("select: expected EXPR and FILE (try 'klxqv select --help')");
    const char* expression = argv[i];
    const char* path = argv[i + 1];

    // An expression that does not compile is reported before the file is read.
    {
        XPathQuery check(expression);
        if (check.errorCode != PathNoError) {
            XmlDocument messages;
            messages.pathErrorCode = check.errorCode;
            ReportPathError(messages);
            return ExitUsage;
        }
    }

    InputText input;
    if (!ReadInput(path, input)) return ExitUsage;
    XmlDocument document;
    if (!ParseInput(path, input, document)) return ExitFailure;

    XmlCursor cursor;
    cursor.Attach(&document);
    std::vector<XmlCursor> selected;
    if (first) {
        XmlCursor found = cursor.SelectFirst(expression);
        if (found.element) selected.push_back(found);
    } else {
        NodeList* list = cursor.SelectAll(expression);
        if (!list) {
            ReportPathError(document);
            return ExitUsage;
        }
        XmlCursor entry;
        while (list->Take(entry)) selected.push_back(entry);
        delete list;
    }
    if (selected.empty() && document.pathErrorCode == PathNoError) {
        // Selected, but the document could not record a single entry.
        std::fprintf(stderr, "klxqv: select: out of memory listing the selected elements\n");
        return ExitFailure;
    }

    Output output;
    if (count) {
        output.Line(std::to_string(selected.size()));
    } else if (xml) {
        // Each subtree is copied into a document of its own and written on one line.
        XmlDocument copy;
        for (const XmlCursor& at : selected) {
            copy.Clear();
            copy.formatFlags = FormatNoDeclaration;
            copy.root = copy.CopySubtree(at.element, true);
            uint32_t length = 0;
            char* text = copy.root ? copy.WriteText(&length, 0) : nullptr;
            if (!text) {
                output.Flush();
                std::fprintf(stderr, "klxqv: select: out of memory writing %s\n", Locator().Location(at.element).c_str());
                return ExitFailure;
            }
            output.Line(text, length);
        }
    } else {
        Locator locator;
        for (const XmlCursor& at : selected) output.Line(locator.Location(at.element));
    }
    if (!output.Flush()) return ExitUsage;
    if (selected.empty()) {
        ReportPathError(document);
        return ExitFailure;
    }
    return ExitOk;
}
