// klxqv check [--strict] FILE...: parses each file and reports the first problem of each that
// fails; with --strict also checks XML 1.0 well-formedness in a pass of its own.
#include <cstdio>
#include <iterator>
#include <string>

#include "tools/Commands.h"
#include "tools/Options.h"
#include "tools/ParseReport.h"
#include "tools/StrictCheck.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

// The code list is plain text, while the numbers printed at run time come from the result of
// CheckWellFormed. A code that is added or renumbered there needs its line changed here by hand.
const char CheckUsage[] =
    "usage: klxqv check [--strict] FILE...\n"
    "\n"
    "Parses each FILE ('-' is standard input). A file that parses prints nothing; for a file\n"
    "that does not, the first problem is one line on standard error:\n"
    "\n"
    "  FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)\n"
    "\n"
    "OFFSET counts bytes from the start of the file, LINE is 1 + the line feeds before it and\n"
    "COLUMN is 1 + the bytes between the last of them and OFFSET. A 'note:' line may follow,\n"
    "when the failure comes from what the parser does not read: a document type declaration,\n"
    "UTF-16 or UTF-32 text, a name with bytes beyond ASCII.\n"
    "\n"
    "The parser reads a practical subset of XML and accepts some documents that are not\n"
    "well-formed XML (a second root element, an undefined entity, a repeated attribute ...).\n"
    "--strict checks XML 1.0 well-formedness as well, in a pass of its own, and reports the\n"
    "first violation in the same form, with a code from 101:\n"
    "\n"
    "  101 Invalid UTF-8                        112 Element after the root element\n"
    "  102 Character not allowed in XML         113 Text outside the root element\n"
    "  103 Malformed XML declaration            114 End tag does not match the open element\n"
    "  104 Encoding is not UTF-8 or US-ASCII    115 Element not closed\n"
    "  105 Invalid name                         116 Malformed tag\n"
    "  106 Attribute repeated in a tag          117 Malformed comment\n"
    "  107 Undefined entity                     118 Malformed processing instruction\n"
    "  108 Invalid character reference          119 Unterminated CDATA section\n"
    "  109 '<' in an attribute value            120 '&' that does not start a reference\n"
    "  110 ']]>' in text                        121 Markup not allowed here\n"
    "  111 No root element\n"
    "\n"
    "A document it cannot judge gets 'FILE:LINE:COLUMN: note: not checked: REASON': one with\n"
    "a document type declaration, one in UTF-16 or UTF-32, one with a name of bytes beyond\n"
    "ASCII.\n"
    "\n"
    "options:\n"
    "  --strict    check XML 1.0 well-formedness too\n"
    "  -h, --help  show this help\n"
    "  --          the arguments that follow are files, even when they start with '-'\n"
    "\n"
    "Exit status: 0 every file parsed (and, with --strict, is well-formed), 1 a file did not\n"
    "parse, is not well-formed or could not be checked, 2 a usage or file error (every file is\n"
    "still checked).\n";

enum CheckOption { CheckOptionStrict };

const OptionEntry CheckOptions[] = {
    {CheckOptionStrict, "strict", 0, false, nullptr},
};

// The strict pass over one file, reported; true when the file is well-formed.
bool CheckStrictly(const char* path, const InputText& input, bool parsed) {
    // Works on the raw bytes of the input and not on the parsed document, so it can also judge a
    // file that the parser rejected.
    StrictResult result = CheckWellFormed(input.data, input.size);
    if (result.code == StrictWellFormed) {
        // Explains a parse error on a file that is nevertheless well-formed. The return value is
        // true, yet the caller still counts the file as failed because it also requires `parsed`.
        if (!parsed) ReportAt(path, input, 0, "note", "well-formed XML 1.0, beyond what the parser reads");
        return true;
    }
    // A document that cannot be judged gets a note instead of an error, but still returns false
    // and so leads to exit status 1.
    if (IsNotChecked(result.code)) {
        ReportAt(path, input, result.offset, "note", std::string("not checked: ") + StrictMessage(result.code));
    } else {
        ReportError(path, input, result.offset, result.code, StrictMessage(result.code));
    }
    return false;
}

}  // namespace

int CheckCommand(int argc, char** argv) {
    ParsedArguments arguments;
    int read = ReadArguments("check", CheckUsage, argc, argv, CheckOptions, std::size(CheckOptions), arguments);
    // A negative result means carry on; zero or more is already the exit status to return.
    if (read >= 0) return read;
    // Testing for any option at all is enough only while --strict is the one entry in
    // CheckOptions. A second option would need a test of the ids here.
    bool strict = !arguments.options.empty();
    if (arguments.operands.empty()) return CommandUsageError("check", "no FILE given");

    // A file error outweighs a failure in the exit status; either way the rest are checked.
    int status = ExitOk;
    for (const char* file : arguments.operands) {
        // Input and document are created anew for each file, so nothing from a failed file reaches
        // the next.
        InputText input;
        if (!ReadInput(file, input)) {
            // Set without a condition, while a failed check below only replaces ExitOk. For a
            // malformed file, an unreadable one and another malformed one the status goes 1, 2 and
            // stays 2.
            status = ExitUsage;
            continue;
        }
        XmlDocument document;
        bool passed = ParseInput(file, input, document);
        // CheckStrictly must stand on the left of `&&`. The other way round, a file that did not
        // parse would skip the strict pass and lose its report. With `passed` false the call still
        // prints its findings and the result stays false.
        if (strict) passed = CheckStrictly(file, input, passed) && passed;
        if (!passed && status == ExitOk) status = ExitFailure;
    }
    return status;
}
