// The option parser of every klxqv command: getopt_long (glibc and mingw-w64) over a table of
// the command's options, with -h / --help built in.
//
// Long options take their value as "--name=VALUE" or "--name VALUE", short ones as "-xVALUE" or
// "-x VALUE"; a unique prefix of a long name is accepted; "--" ends the options. Options and
// operands may come in any order, whatever POSIXLY_CORRECT says; "-" is an operand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One option of a command's table.
struct OptionEntry {
    int id;                // what ParsedOption::id says for it; any value but OptionHelp
    const char* longName;  // without the dashes, or null
    char shortName;        // 0 when there is none
    bool takesValue;
    const char* values;    // for the message of a missing value: "FILE", "tab, space or none"
};

// The id of the built-in -h / --help.
enum : int { OptionHelp = -1 };

struct ParsedOption {
    int id;
    const char* value;  // null for an option without value
};

struct ParsedArguments {
    std::vector<ParsedOption> options;  // in the order given (help included)
    std::vector<const char*> operands;  // in the order given
    bool help = false;                  // -h or --help was among them
};

// Whether the parse goes on after the first operand (the commands) or stops there, leaving it
// and everything after it as operands (the command line before the command's name).
enum class OperandOrder { Interleaved, StopAtFirst };

// Parses the arguments argv[0..argc) (no program name) against `entries`. False with `error`
// holding what is wrong ("unknown option '--x'", "option '--indent' needs a value (...)") when
// an option is unknown, ambiguous, lacks its value or has one it does not take.
bool ParseOptions(int argc, char** argv, const OptionEntry* entries, size_t count, OperandOrder order,
                  ParsedArguments& parsed, std::string& error);

// A command's arguments parsed, its `usage` printed for -h / --help and a usage error reported:
// -1 to go on, or the exit status to return (ExitOk after the help, ExitUsage after an error).
int ReadArguments(const char* command, const std::string& usage, int argc, char** argv, const OptionEntry* entries,
                  size_t count, ParsedArguments& parsed);

// Prints "klxqv: COMMAND: MESSAGE (try 'klxqv COMMAND --help')"; returns ExitUsage.
int CommandUsageError(const char* command, const std::string& message);
