// klxqv select [--first] [--count | --xml] EXPR FILE: runs a path expression from the root
// element of a file and prints what it selected.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/Commands.h"
#include "tools/Options.h"
#include "tools/ParseReport.h"
#include "tools/QueryHints.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"
#include "xml/xpath/XPathQuery.h"

using namespace klxqv;

namespace {

// The exit statuses promised here are the ones SelectCommand returns, so the two have to change
// together.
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
    "EXPR is the library's own subset of XPath, not XPath 1.0. It reads:\n"
    "\n"
    "  name, *              a child step: the children of that name, or all children\n"
    "  //                   descendants; a leading '//' also tests the root element\n"
    "  ..                   the parent\n"
    "  @name                the element that carries the attribute (a later step applies to\n"
    "                       its children)\n"
    "  ancestor::, ancestor-or-self::, descendant::, following-sibling::,\n"
    "  preceding-sibling::  axes, on the first step only\n"
    "  [name] [@name]       a predicate: the element has such a child or attribute\n"
    "  [name='v'] [@name='v'] [name!='v'] [@name!='v']\n"
    "                       ... with that text or value (or without it), against a quoted literal\n"
    "\n"
    "One predicate a step, making one test: a second predicate, 'and', 'or' and anything else\n"
    "after the literal are not read, and the steps after a predicate are not used (the predicate\n"
    "selects the element that satisfies it). Such parts get a warning. A relative path such as\n"
    "'book' starts at the root element's children, and so does '/book': the root element is not\n"
    "one of them, so a first step that names it selects nothing (a note says so); '//book' also\n"
    "tests the root element. Refused: '.', 'parent::', positions such as '[2]', functions,\n"
    "'following::' and 'preceding::'.\n"
    "\n"
    "Exit status: 0 something was selected; 1 nothing was selected or FILE did not parse;\n"
    "2 EXPR does not compile, a usage or file error. A query error reads\n"
    "\"klxqv: error CODE: MESSAGE in 'EXPR'\" on standard error (\"error 4: No match found\" when\n"
    "nothing was selected).\n";

enum SelectOption { SelectOptionFirst, SelectOptionCount, SelectOptionXml };

const OptionEntry SelectOptions[] = {
    {SelectOptionFirst, "first", 0, false, nullptr},
    {SelectOptionCount, "count", 0, false, nullptr},
    {SelectOptionXml, "xml", 0, false, nullptr},
};

// "klxqv: error CODE: MESSAGE in 'EXPR'" of the document's last query on standard error.
void ReportPathError(const XmlDocument& document, const char* expression) {
    // Both the code and the message come from the document's state, so this has to run before
    // another query on it replaces them.
    std::fprintf(stderr, "klxqv: error %d: %s in '%s'\n", int(document.pathErrorCode), document.PathError(),
                 expression);
}

// Standard output in large pieces; false once a write failed (already reported).
struct Output {
    // Lines gathered but not yet written. No destructor writes them, so each path that must show
    // them has to call Flush.
    std::string pending;
    bool ok = true;
    void Line(const char* bytes, size_t size) {
        pending.append(bytes, size);
        pending += '\n';
        // The limit is 65536 bytes: a line of 65535 and its newline goes out at once, shorter ones
        // wait for more.
        if (pending.size() >= (1u << 16)) Flush();
    }
    void Line(const std::string& text) { Line(text.data(), text.size()); }
    bool Flush() {
        // Once a write has failed, `ok` stays false and later text is dropped without another
        // attempt; clearing even then keeps `pending` from growing.
        if (ok && !pending.empty()) ok = WriteOutput(pending.data(), pending.size());
        pending.clear();
        return ok;
    }
};

// Locations of elements from the root. The positions of all children of a parent are found in
// one pass over them and kept, so that listing many siblings does not rescan them each time.
struct Locator {
    // Keyed by address, so the tree must not change or be freed while the Locator is in use.
    std::unordered_map<const XmlElement*, uint32_t> positions;

    // The position is counted from 1 among the siblings of the same name; the root, without a
    // parent, is 1. The first request for a child numbers its whole sibling list, later ones are
    // lookups.
    uint32_t Position(const XmlElement* element) {
        if (!element->parent) return 1;
        auto known = positions.find(element);
        if (known != positions.end()) return known->second;
        std::unordered_map<std::string, uint32_t> seen;
        for (const XmlElement* child = element->parent->firstChild; child; child = child->nextSibling) {
            // A new name starts at 0 and is incremented before the store: children book, cd, book
            // get 1, 1, 2. Elements without a name are counted together under the empty string.
            positions[child] = ++seen[child->name ? child->name : ""];
        }
        return positions[element];
    }

    std::string Location(const XmlElement* element) {
        std::vector<const XmlElement*> line;
        // Gathered from the element up to the root, then walked backwards so that the root is
        // written first.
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

// Runs the query as --first asks and collects the selected cursors. False (reported) when the
// expression does not compile here after all.
bool RunQuery(XmlDocument& document, const char* expression, bool first, std::vector<XmlCursor>& selected) {
    XmlCursor cursor;
    cursor.Attach(&document);
    // No error is reported on this path: an empty result goes back to SelectCommand, which reads
    // the error code from the document.
    if (first) {
        XmlCursor found = cursor.SelectFirst(expression);
        if (found.element) selected.push_back(found);
        return true;
    }
    // The list is this function's to delete once its entries have been taken into `selected`; null
    // means the expression was refused.
    NodeList* list = cursor.SelectAll(expression);
    if (!list) {
        ReportPathError(document, expression);
        return false;
    }
    XmlCursor entry;
    while (list->Take(entry)) selected.push_back(entry);
    delete list;
    return true;
}

// Each selected subtree copied into a document of its own and written on one line. False
// (reported) when memory ran out.
bool PrintSubtrees(const std::vector<XmlCursor>& selected, Output& output) {
    XmlDocument copy;
    for (const XmlCursor& at : selected) {
        copy.Clear();
        // Set again after each Clear, so it holds whatever Clear does to the flags.
        copy.formatFlags = FormatNoDeclaration;
        // The copy becomes the root of its own document, so that WriteText, which is given no
        // element, writes just this subtree.
        copy.root = copy.CopySubtree(at.element, true);
        uint32_t length = 0;
        // A failed copy and a failed write both leave `text` null and end in the same message.
        char* text = copy.root ? copy.WriteText(&length, 0) : nullptr;
        if (!text) {
            // The subtrees already gathered are written before the message, as the caller returns
            // without a Flush.
            output.Flush();
            std::fprintf(stderr, "klxqv: select: out of memory writing %s\n", Locator().Location(at.element).c_str());
            return false;
        }
        output.Line(text, length);
    }
    return true;
}

}  // namespace

// The order of steps matters: usage errors and an expression that does not compile end the command
// before any input is read, and the query runs only on a parsed document. `selected` holds cursors
// into `document`, so the document has to outlive the printing.
int SelectCommand(int argc, char** argv) {
    ParsedArguments arguments;
    int status = ReadArguments("select", SelectUsage, argc, argv, SelectOptions, std::size(SelectOptions), arguments);
    if (status >= 0) return status;
    bool first = false;
    bool count = false;
    bool xml = false;
    for (const ParsedOption& option : arguments.options) {
        first = first || option.id == SelectOptionFirst;
        count = count || option.id == SelectOptionCount;
        xml = xml || option.id == SelectOptionXml;
    }
    // --first goes with either: with --count it prints 0 or 1.
    if (count && xml) return CommandUsageError("select", "--count and --xml cannot be combined");
    if (arguments.operands.size() != 2) return CommandUsageError("select", "expected EXPR and FILE");
    const char* expression = arguments.operands[0];
    const char* path = arguments.operands[1];

    // An expression that does not compile is reported before the file is read.
    XPathQuery compiled(expression);
    if (compiled.errorCode != PathNoError) {
        XmlDocument messages;
        // PathError() belongs to a document, so an empty one carries the code just to give its
        // message.
        messages.pathErrorCode = compiled.errorCode;
        ReportPathError(messages, expression);
        return ExitUsage;
    }
    WarnUnusedParts(expression, compiled);

    InputText input;
    if (!ReadInput(path, input)) return ExitUsage;
    XmlDocument document;
    if (!ParseInput(path, input, document)) return ExitFailure;
    NoteRootStep(expression, compiled, document);

    std::vector<XmlCursor> selected;
    if (!RunQuery(document, expression, first, selected)) return ExitUsage;
    if (selected.empty() && document.pathErrorCode == PathNoError) {
        // Selected, but the document could not record a single entry.
        std::fprintf(stderr, "klxqv: select: out of memory listing the selected elements\n");
        return ExitFailure;
    }

    Output output;
    if (count) {
        output.Line(std::to_string(selected.size()));
    } else if (xml) {
        if (!PrintSubtrees(selected, output)) return ExitFailure;
    } else {
        // One Locator serves the whole listing, so its numbering of a sibling list is reused: 1000
        // selected siblings need one pass over them, not 1000.
        Locator locator;
        for (const XmlCursor& at : selected) output.Line(locator.Location(at.element));
    }
    // Written before the error line below, so that --count with nothing selected gives 0 on
    // standard output and then the error, with ExitFailure. A failed write takes precedence and
    // returns ExitUsage.
    if (!output.Flush()) return ExitUsage;
    if (selected.empty()) {
        ReportPathError(document, expression);
        return ExitFailure;
    }
    return ExitOk;
}
