#include "tools/Options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "tools/ToolCommon.h"

namespace {

// Long options report ids from here on, so that a long option is told from a short one by the
// value getopt_long returns and leaves in optopt, also for an option that has both forms.
const int LongOptionBase = 256;

const OptionEntry HelpEntry = {OptionHelp, "help", 'h', false, nullptr};

// The command's table with help in front: one list for the lookups below.
std::vector<const OptionEntry*> AllEntries(const OptionEntry* entries, size_t count) {
    std::vector<const OptionEntry*> all{&HelpEntry};
    for (size_t i = 0; i < count; ++i) all.push_back(&entries[i]);
    return all;
}

// "-:" returns operands in place (as option 1) and reports a missing value as ':'; "+:" stops at
// the first operand. Both leave every message to us.
std::string ShortOptions(const std::vector<const OptionEntry*>& all, OperandOrder order) {
    std::string shorts = order == OperandOrder::StopAtFirst ? "+:" : "-:";
    for (const OptionEntry* entry : all) {
        if (entry->shortName == 0) continue;
        shorts += entry->shortName;
        if (entry->takesValue) shorts += ':';
    }
    return shorts;
}

std::vector<option> LongOptions(const std::vector<const OptionEntry*>& all) {
    std::vector<option> longs;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->longName == nullptr) continue;
        longs.push_back({all[i]->longName, all[i]->takesValue ? required_argument : no_argument, nullptr,
                         LongOptionBase + int(i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    return longs;
}

std::string NeedsValue(const std::string& written, const OptionEntry* entry) {
    std::string message = "option '" + written + "' needs a value";
    if (entry->values) message += std::string(" (") + entry->values + ")";
    return message;
}

// What is wrong with the short option `letter`.
std::string DescribeShort(const std::vector<const OptionEntry*>& all, char letter) {
    std::string written = std::string("-") + letter;
    for (const OptionEntry* entry : all) {
        if (entry->shortName == letter && entry->takesValue) return NeedsValue(written, entry);
    }
    return "unknown option '" + written + "'";
}

// What is wrong with the long option written as `arg` ("--name" or "--name=value"). The
// message is worked out here rather than from getopt_long's answer, which differs between the
// C libraries (glibc and mingw-w64 report a value given to an option without one differently).
std::string DescribeLong(const std::vector<const OptionEntry*>& all, const char* arg) {
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    size_t length = equals ? size_t(equals - name) : std::strlen(name);
    std::vector<const OptionEntry*> matches;
    for (const OptionEntry* entry : all) {
        if (entry->longName == nullptr || std::strncmp(entry->longName, name, length) != 0) continue;
        if (entry->longName[length] == '\0') {
            matches.assign(1, entry);  // an exact match wins over longer names
            break;
        }
        matches.push_back(entry);
    }
    std::string written(arg, size_t(name + length - arg));
    if (matches.empty()) return "unknown option '" + written + "'";
    if (matches.size() > 1) {
        std::string names;
        for (const OptionEntry* entry : matches) names += std::string(names.empty() ? "" : ", ") + "--" + entry->longName;
        return "ambiguous option '" + written + "' (" + names + ")";
    }
    std::string full = std::string("--") + matches[0]->longName;
    if (!matches[0]->takesValue && equals) return "option '" + full + "' takes no value";
    return NeedsValue(full, matches[0]);
}

}  // namespace

bool ParseOptions(int argc, char** argv, const OptionEntry* entries, size_t count, OperandOrder order,
                  ParsedArguments& parsed, std::string& error) {
    std::vector<const OptionEntry*> all = AllEntries(entries, count);
    std::string shorts = ShortOptions(all, order);
    std::vector<option> longs = LongOptions(all);
    // getopt_long wants a program name in front and may reorder the array: it works on a copy.
    std::vector<char*> args;
    args.push_back(const_cast<char*>("klxqv"));
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    const int total = argc + 1;

    opterr = 0;
    optind = 0;  // 0 starts a new scan, in glibc and in mingw-w64 alike
    for (;;) {
        int element = optind == 0 ? 1 : optind;
        int code = getopt_long(total, args.data(), shorts.c_str(), longs.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            parsed.operands.push_back(optarg);
        } else if (code == '?' || code == ':') {
            bool isLong = (optopt == 0 || optopt >= LongOptionBase) && element < total &&
                          std::strncmp(args[size_t(element)], "--", 2) == 0;
            error = isLong ? DescribeLong(all, args[size_t(element)]) : DescribeShort(all, char(optopt));
            return false;
        } else {
            const OptionEntry* entry = nullptr;
            if (code >= LongOptionBase) {
                entry = all[size_t(code - LongOptionBase)];
            } else {
                for (const OptionEntry* candidate : all) {
                    if (candidate->shortName == code) entry = candidate;
                }
            }
            if (entry == nullptr) {  // not reached: getopt_long returns only what it was given
                error = "unknown option";
                return false;
            }
            parsed.options.push_back({entry->id, entry->takesValue ? optarg : nullptr});
            if (entry->id == OptionHelp) parsed.help = true;
        }
    }
    for (int i = optind; i < total; ++i) parsed.operands.push_back(args[size_t(i)]);
    return true;
}

int ReadArguments(const char* command, const std::string& usage, int argc, char** argv, const OptionEntry* entries,
                  size_t count, ParsedArguments& parsed) {
    std::string error;
    if (!ParseOptions(argc, argv, entries, count, OperandOrder::Interleaved, parsed, error))
        return CommandUsageError(command, error);
    if (!parsed.help) return -1;
    std::fputs(usage.c_str(), stdout);
    return ExitOk;
}

int CommandUsageError(const char* command, const std::string& message) {
    std::fprintf(stderr, "klxqv: %s: %s (try 'klxqv %s --help')\n", command, message.c_str(), command);
    return ExitUsage;
}
