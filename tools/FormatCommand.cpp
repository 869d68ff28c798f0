// klxqv format [OPTIONS] FILE: parses a file and writes it again with the writer, in the layout
// the parser found in it or the one the options choose.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tools/Commands.h"
#include "tools/LossScan.h"
#include "tools/Options.h"
#include "tools/ParseReport.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

// The values of --indent and --newline appear in three places: this text, the last field of
// FormatOptions, which error messages quote, and LayoutChoices, which decides what is accepted.
// Change them together.
const char FormatUsage[] =
    "usage: klxqv format [OPTIONS] FILE\n"
    "\n"
    "Parses FILE ('-' is standard input) and writes the document to standard output (or to OUT\n"
    "with -o), after the declaration <?xml version=\"1.0\" encoding=\"UTF-8\"?>, in the layout\n"
    "found at the start of the file (up to its third tag): LF or CR LF line ends, indentation\n"
    "by one tab or one space per level, and the byte-order mark. Each option replaces one part\n"
    "of that layout; when an option is given twice, the last one counts.\n"
    "\n"
    "options:\n"
    "  --indent tab|space|none   one tab or one space per level, or no indentation\n"
    "  --newline lf|crlf|none    lines end with LF or CR LF, or everything is on one line\n"
    "  --bom, --no-bom           start with the UTF-8 byte-order mark EF BB BF, or not\n"
    "  --no-declaration          leave out the XML declaration\n"
    "  -o, --output OUT          write to OUT, replaced whole through a temporary file beside\n"
    "                            it only after the whole text was written (OUT may be FILE;\n"
    "                            '-' is standard output)\n"
    "  --force                   replace OUT even when the warnings say that something is not kept\n"
    "  -h, --help                show this help\n"
    "  --                        the argument that follows is the file, even if it starts with '-'\n"
    "Values may also follow an '=': --indent=tab.\n"
    "\n"
    "Indentation is written after each line break; with --newline=none it is written all the\n"
    "same, so choose --indent=none for a document on one line. No line break follows the\n"
    "root's end tag. The writer does not keep comments, processing instructions, the text of\n"
    "an element that has child elements, text after a comment, anything after the root element,\n"
    "nor character references (written escaped): each kind found is named on standard error\n"
    "with its first place and count,\n"
    "\n"
    "  FILE:LINE:COLUMN: warning: comment not kept (and 12 more)\n"
    "\n"
    "and an existing OUT is not replaced with such a text unless --force is given. A file that\n"
    "does not parse is reported as 'klxqv check' does.\n"
    "\n"
    "Exit status: 0 written, 1 the file did not parse or could not be written in memory,\n"
    "2 a usage or file error, 3 OUT exists and was not replaced (the output would lose what the\n"
    "warnings name; --force replaces it).\n";

// Each layout choice clears the layout bits of its group and sets its own.
struct LayoutChoice {
    int option;
    const char* value;  // null for an option without value
    uint16_t clear;
    uint16_t set;
};

// These ids connect FormatOptions, the rows of LayoutChoices and the branches of
// ReadFormatOptions.
enum FormatOption {
    FormatOptionIndent,
    FormatOptionNewline,
    FormatOptionBom,
    FormatOptionNoBom,
    FormatOptionNoDeclaration,
    FormatOptionOutput,
    FormatOptionForce,
};

// The last field is null for options without a value. Such an option must have a layout row or a
// branch of its own in ReadFormatOptions, or the error message there would append a null pointer.
const OptionEntry FormatOptions[] = {
    {FormatOptionIndent, "indent", 0, true, "tab, space or none"},
    {FormatOptionNewline, "newline", 0, true, "lf, crlf or none"},
    {FormatOptionBom, "bom", 0, false, nullptr},
    {FormatOptionNoBom, "no-bom", 0, false, nullptr},
    {FormatOptionNoDeclaration, "no-declaration", 0, false, nullptr},
    {FormatOptionOutput, "output", 'o', true, "a file name"},
    {FormatOptionForce, "force", 0, false, nullptr},
};

// Clearing both bits before one is set keeps tab and space exclusive: --indent=space on a file
// indented by tabs removes the tab bit first.
const uint16_t IndentBits = FormatTabIndent | FormatSpaceIndent;
// CR LF needs both bits and LF only FormatLineBreaks, so choosing lf for a CR LF file has to clear
// FormatCrLf as well.
const uint16_t NewlineBits = FormatLineBreaks | FormatCrLf;

const LayoutChoice LayoutChoices[] = {
    {FormatOptionIndent, "tab", IndentBits, FormatTabIndent},
    {FormatOptionIndent, "space", IndentBits, FormatSpaceIndent},
    {FormatOptionIndent, "none", IndentBits, 0},
    {FormatOptionNewline, "lf", NewlineBits, FormatLineBreaks},
    {FormatOptionNewline, "crlf", NewlineBits, FormatLineBreaks | FormatCrLf},
    {FormatOptionNewline, "none", NewlineBits, 0},
    {FormatOptionBom, nullptr, FormatBom, FormatBom},
    {FormatOptionNoBom, nullptr, FormatBom, 0},
    {FormatOptionNoDeclaration, nullptr, FormatNoDeclaration, FormatNoDeclaration},
};

// The layout choice of an option and its value; null for an option that chooses no layout.
const LayoutChoice* FindLayoutChoice(const ParsedOption& option) {
    // The id is compared first, and a row without a value matches before strcmp could read the
    // option's value. The comparison is exact, so "Tab" finds nothing. Null therefore covers both
    // an option that has no layout rows and an unknown value; ReadFormatOptions separates them by
    // testing for output and force beforehand.
    for (const LayoutChoice& choice : LayoutChoices) {
        if (choice.option != option.id) continue;
        if (choice.value == nullptr || std::strcmp(choice.value, option.value) == 0) return &choice;
    }
    return nullptr;
}

// Holds borrowed pointers only: `layout` points into the static LayoutChoices table and `out` at
// the option's value. The choices wait here in command-line order, because the flags they change
// are known only after parsing.
struct FormatRequest {
    std::vector<const LayoutChoice*> layout;
    const char* out = nullptr;
    bool force = false;
};

// The options' meaning; false (after saying so) for a value that an option does not take.
bool ReadFormatOptions(const ParsedArguments& arguments, FormatRequest& request) {
    for (const ParsedOption& option : arguments.options) {
        if (option.id == FormatOptionOutput) {
            // A repeated -o overwrites the earlier name, so the last one counts.
            request.out = option.value;
        } else if (option.id == FormatOptionForce) {
            request.force = true;
        } else if (const LayoutChoice* choice = FindLayoutChoice(option)) {
            request.layout.push_back(choice);
        } else if (option.id != OptionHelp) {
            // The result is used without a test for the end. This relies on an id other than
            // OptionHelp coming from FormatOptions, the table that ReadArguments was given.
            const OptionEntry* entry = std::find_if(std::begin(FormatOptions), std::end(FormatOptions),
                                                    [&](const OptionEntry& e) { return e.id == option.id; });
            CommandUsageError("format", std::string("unknown value '") + option.value + "' for --" + entry->longName +
                                            " (" + entry->values + ")");
            return false;
        }
    }
    return true;
}

}  // namespace

// Arguments are checked in full before the input is read, and the whole text is built in memory
// before WriteDocument is called. A usage, parse or memory failure thus returns before any output
// is started.
int FormatCommand(int argc, char** argv) {
    ParsedArguments arguments;
    int status = ReadArguments("format", FormatUsage, argc, argv, FormatOptions, std::size(FormatOptions), arguments);
    if (status >= 0) return status;
    FormatRequest request;
    if (!ReadFormatOptions(arguments, request)) return ExitUsage;
    if (arguments.operands.empty()) return CommandUsageError("format", "no FILE given");
    if (arguments.operands.size() > 1)
        return CommandUsageError("format", "takes one FILE, got " + std::to_string(arguments.operands.size()));
    // Null means that -o was not given and is passed on to WriteDocument; only an empty name, as
    // in -o '', is refused.
    if (request.out != nullptr && *request.out == '\0') return CommandUsageError("format", "-o needs a file name");

    const char* file = arguments.operands[0];
    InputText input;
    if (!ReadInput(file, input)) return ExitUsage;
    XmlDocument document;
    if (!ParseInput(file, input, document)) return ExitFailure;

    // Starting from the flags the parsed document carries leaves the parts of the layout that no
    // option names as they were.
    uint16_t flags = document.formatFlags;
    // Applied in order, so a later choice undoes an earlier one of its group: after crlf has set
    // both newline bits, lf clears both and sets only FormatLineBreaks. The cast is needed because
    // the bit operators widen the flags to int.
    for (const LayoutChoice* choice : request.layout) flags = uint16_t((flags & ~choice->clear) | choice->set);
    document.formatFlags = flags;

    uint32_t length = 0;
    const char* text = document.WriteText(&length, 0);
    if (!text) {
        // On failure `length` tells the reason: all bits set means the size does not fit in 32
        // bits, any other value is the number of bytes that could not be allocated.
        if (length == 0xFFFFFFFFu) std::fprintf(stderr, "klxqv: %s: the written text would exceed 4 GiB\n", file);
        else std::fprintf(stderr, "klxqv: %s: no memory for the written text (%u bytes)\n", file, unsigned(length));
        return ExitFailure;
    }
    // Scans the original input, since what the writer drops cannot be found in its output. It runs
    // after WriteText has succeeded, so a failed write gives no loss warnings, and before
    // WriteDocument, which needs `lossy` and `force` to decide about an existing OUT.
    bool lossy = ReportLosses(file, input, ScanLosses(input));
    return WriteDocument("format", request.out, text, length, lossy, request.force);
}
