// klxqv check FILE...: parses each file and reports the first problem of each that fails.
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/Commands.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

const char CheckUsage[] =
    "usage: klxqv check FILE...\n"
    "\n"
    "Parses each FILE ('-' is standard input). A file that parses prints nothing; for a file\n"
    "that does not, the first problem is one line on standard error:\n"
    "\n"
    "  FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)\n"
    "\n"
    "OFFSET counts bytes from the start of the file, LINE is 1 + the line feeds before it and\n"
    "COLUMN is 1 + the bytes between the last of them and OFFSET.\n"
    "\n"
    "options:\n"
    "  -h, --help  show this help\n"
    "  --          the arguments that follow are files, even when they start with '-'\n"
    "\n"
    "Exit status: 0 every file parsed, 1 a file did not parse, 2 a usage or file error\n"
    "(every file is still checked).\n";

}  // namespace

int CheckCommand(int argc, char** argv) {
    std::vector<const char*> files;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && IsHelpOption(arg)) {
            std::fputs(CheckUsage, stdout);
            return ExitOk;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            return UnknownOption("check", arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return UsageError("check: no FILE given (try 'klxqv check --help')");

    // A file error outweighs a parse failure in the exit status; either way the rest are checked.
    int status = ExitOk;
    for (const char* file : files) {
        InputText input;
        if (!ReadInput(file, input)) {
            status = ExitUsage;
            continue;
        }
        XmlDocument document;
        if (!ParseInput(file, input, document) && status == ExitOk) status = ExitFailure;
    }
    return status;
}
