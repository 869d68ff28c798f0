// klxqv format [OPTIONS] FILE: parses a file and writes it again with the writer, in the layout
// the parser found in it or the one the options choose.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/Commands.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

const char FormatUsage[] =
    "usage: klxqv format [OPTIONS] FILE\n"
    "\n"
    "Parses FILE ('-' is standard input) and writes the document to standard output, after\n"
    "the declaration <?xml version=\"1.0\" encoding=\"UTF-8\"?>, in the layout found at the\n"
    "start of the file (up to its third tag): LF or CR LF line ends, indentation by one tab or\n"
    "one space per level, and the byte-order mark. Each option replaces one part of that\n"
    "layout; when an option is given twice, the last one counts.\n"
    "\n"
    "options:\n"
    "  --indent=tab|space|none  one tab or one space per level, or no indentation\n"
    "  --newline=lf|crlf|none   lines end with LF or CR LF, or everything is on one line\n"
    "  --bom, --no-bom          start with the UTF-8 byte-order mark EF BB BF, or not\n"
    "  --no-declaration         leave out the XML declaration\n"
    "  -h, --help               show this help\n"
    "  --                       the argument that follows is the file, even if it starts with '-'\n"
    "\n"
    "Indentation is written after each line break; with --newline=none it is written all the\n"
    "same, so choose --indent=none for a document on one line. Comments, processing\n"
    "instructions, the text of an element that has child elements and anything after the root\n"
    "element are not written, and no line break follows the root's end tag. A file that does\n"
    "not parse is reported as 'klxqv check' does.\n"
    "\n"
    "Exit status: 0 written, 1 the file did not parse or could not be written in memory,\n"
    "2 a usage or file error.\n";

// Each option clears the layout bits of its group and sets its own.
struct FormatOption {
    const char* name;
    uint16_t clear;
    uint16_t set;
};

const uint16_t IndentBits = FormatTabIndent | FormatSpaceIndent;
const uint16_t NewlineBits = FormatLineBreaks | FormatCrLf;

const FormatOption FormatOptions[] = {
    {"--indent=tab", IndentBits, FormatTabIndent},
    {"--indent=space", IndentBits, FormatSpaceIndent},
    {"--indent=none", IndentBits, 0},
    {"--newline=lf", NewlineBits, FormatLineBreaks},
    {"--newline=crlf", NewlineBits, FormatLineBreaks | FormatCrLf},
    {"--newline=none", NewlineBits, 0},
    {"--bom", FormatBom, FormatBom},
    {"--no-bom", FormatBom, 0},
    {"--no-declaration", FormatNoDeclaration, FormatNoDeclaration},
};

// The options that take a value, for a message that names the values they accept.
struct ValuedOption {
    const char* name;
    const char* values;
};

const ValuedOption ValuedOptions[] = {
    {"--indent", "tab, space or none"},
    {"--newline", "lf, crlf or none"},
};

const FormatOption* FindFormatOption(const char* arg) {
    for (const FormatOption& option : FormatOptions) {
        if (std::strcmp(arg, option.name) == 0) return &option;
    }
    return nullptr;
}

// A message for an option of FormatOptions with a missing or unknown value; empty otherwise.
std::string BadValueMessage(const char* arg) {
    for (const ValuedOption& option : ValuedOptions) {
        size_t length = std::strlen(option.name);
        if (std::strncmp(arg, option.name, length) != 0) continue;
        if (arg[length] == '\0') return std::string("format: ") + option.name + " needs a value: " + option.values;
        if (arg[length] == '=')
            return std::string("format: unknown value '") + (arg + length + 1) + "' for " + option.name + " (" +
                   option.values + ")";
    }
    return std::string();
}

}  // namespace

int FormatCommand(int argc, char** argv) {
    std::vector<const FormatOption*> chosen;
    std::vector<const char*> files;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (IsHelpOption(arg)) {
            std::fputs(FormatUsage, stdout);
            return ExitOk;
        } else if (const FormatOption* option = FindFormatOption(arg)) {
            chosen.push_back(option);
        } else {
            std::string message = BadValueMessage(arg);
            if (message.empty()) return UnknownOption("format", arg);
            return UsageError(message + " (try 'klxqv format --help')");
        }
    }
    if (files.empty()) return UsageError("format: no FILE given (try 'klxqv format --help')");
    if (files.size() > 1)
        return UsageError("format: takes one FILE, got " + std::to_string(files.size()) +
                          " (try 'klxqv format --help')");

    const char* file = files[0];
    InputText input;
    if (!ReadInput(file, input)) return ExitUsage;
    XmlDocument document;
    if (!ParseInput(file, input, document)) return ExitFailure;

    uint16_t flags = document.formatFlags;
    for (const FormatOption* option : chosen) flags = uint16_t((flags & ~option->clear) | option->set);
    document.formatFlags = flags;

    uint32_t length = 0;
    const char* text = document.WriteText(&length, 0);
    if (!text) {
        if (length == 0xFFFFFFFFu) std::fprintf(stderr, "klxqv: %s: the written text would exceed 4 GiB\n", file);
        else std::fprintf(stderr, "klxqv: %s: no memory for the written text (%u bytes)\n", file, unsigned(length));
        return ExitFailure;
    }
    return WriteOutput(nullptr, text, length) ? ExitOk : ExitUsage;
}
