// klxqv: the library's main job from a shell.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "klxqv/Version.h"
#include "tools/Commands.h"
#include "tools/Options.h"
#include "tools/ToolCommon.h"

namespace {

// Dispatches the first operand of the command line to a handler in a table of subcommands. The
// main function parses only the options before that operand, answers help and version requests
// itself, and passes the remaining arguments on untouched. The handler's return value becomes the
// exit status of the process. The same table drives both the lookup and the printed help, so a new
// entry appears in both.
struct CommandEntry {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const CommandEntry CommandTable[] = {
    {"check", CheckCommand, "check that XML files parse (--strict: that they are well-formed)"},
    {"format", FormatCommand, "parse a file and write it in a chosen layout"},
    {"merge", MergeCommand, "merge a settings overlay into a base document"},
    {"select", SelectCommand, "select elements with a path expression"},
    {"get", GetCommand, "send a Get request to the service"},
    {"set", SetCommand, "send a Set request to the service"},
    {"config", ConfigCommand, "have the service apply a configuration file"},
};

enum MainOption { MainOptionVersion };

const OptionEntry MainOptions[] = {
    {MainOptionVersion, "version", 0, false, nullptr},
};

void PrintHelp(FILE* stream) {
    std::fprintf(stream, "usage: klxqv COMMAND [OPTIONS] ARGS...\n       klxqv --version\n\ncommands:\n");
    // Names are padded to 8 columns; a longer one would push its summary out of line.
    for (const CommandEntry& command : CommandTable) std::fprintf(stream, "  %-8s %s\n", command.name, command.summary);
    std::fprintf(stream, "\n'klxqv COMMAND --help' describes one command.\n"
                         "Exit status: 0 success, 1 the library reported a failure, 2 usage or file error,\n"
                         "3 an existing file was not replaced, since the output would lose something (--force).\n");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Documents pass through standard input and output byte for byte, as on every other system:
    // text mode would turn the writer's LF into CR LF, CR LF into CR CR LF, and end input at ^Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    ParsedArguments arguments;
    std::string error;
    // Parsing stops at the command name, so in 'klxqv format --help' the option stays among the
    // operands for the command to read.
    if (!ParseOptions(argc - 1, argv + 1, MainOptions, std::size(MainOptions), OperandOrder::StopAtFirst, arguments,
                      error))
        return UsageError(error + " (try 'klxqv --help')");
    if (arguments.help) {
        PrintHelp(stdout);
        return ExitOk;
    }
    // Any option found here means --version, the sole entry of MainOptions; a second entry would
    // need its id tested.
    if (!arguments.options.empty()) {
        std::printf("klxqv %s\n", KLXQV_VERSION_STRING);
        return ExitOk;
    }
    if (arguments.operands.empty()) {
        // Without a command the help is an error message, so it goes to standard error with status
        // 2.
        PrintHelp(stderr);
        return ExitUsage;
    }
    const char* name = arguments.operands[0];
    if (std::strcmp(name, "help") == 0) {
        PrintHelp(stdout);
        return ExitOk;
    }
    // Counts neither the command name nor the null added below: 'klxqv check a.xml' gives 1, with
    // a.xml at index 0.
    int rest = int(arguments.operands.size()) - 1;
    std::vector<char*> commandArgs;
    for (size_t i = 1; i < arguments.operands.size(); ++i)
        commandArgs.push_back(const_cast<char*>(arguments.operands[i]));
    // Ends the array with a null, as argv ends, and keeps it non-empty when the command has no
    // arguments.
    commandArgs.push_back(nullptr);
    for (const CommandEntry& command : CommandTable) {
        if (std::strcmp(name, command.name) == 0) return command.run(rest, commandArgs.data());
    }
    return UsageError(std::string("unknown command '") + name + "' (try 'klxqv --help')");
}
