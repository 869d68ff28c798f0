// klxqv: the library's main job from a shell.
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/Commands.h"
#include "tools/ToolCommon.h"

using namespace klxqv;

namespace {

struct CommandEntry {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

const CommandEntry CommandTable[] = {
    {"check", CheckCommand, "check that XML files parse"},
    {"format", FormatCommand, "parse a file and write it in a chosen layout"},
    {"merge", MergeCommand, "merge a settings overlay into a base document"},
    {"select", SelectCommand, "select elements with a path expression"},
    {"get", GetCommand, "send a Get request to the service"},
    {"set", SetCommand, "send a Set request to the service"},
    {"config", ConfigCommand, "have the service apply a configuration file"},
};

void PrintHelp(FILE* stream) {
    std::fprintf(stream, "usage: klxqv COMMAND [OPTIONS] ARGS...\n\ncommands:\n");
    for (const CommandEntry& command : CommandTable) std::fprintf(stream, "  %-8s %s\n", command.name, command.summary);
    std::fprintf(stream, "\n'klxqv COMMAND --help' describes one command.\n"
                         "Exit status: 0 success, 1 the library reported a failure, 2 usage or file error.\n");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Documents pass through standard input and output byte for byte, as on every other system:
    // text mode would turn the writer's LF into CR LF, CR LF into CR CR LF, and end input at ^Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc < 2) {
        PrintHelp(stderr);
        return ExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
        PrintHelp(stdout);
        return ExitOk;
    }
    for (const CommandEntry& command : CommandTable) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    }
    return UsageError(std::string("unknown command '") + argv[1] + "' (try 'klxqv --help')");
}
