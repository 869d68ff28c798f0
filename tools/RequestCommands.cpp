// klxqv get, set and config: the request interface from a shell. Each command calls the export
// through the shared library, as a user's program would: the ANSI form, or with --wide the W form
// (the request converted from the current locale to UTF-16, the answer back).
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "tools/Commands.h"
#include "tools/Options.h"
#include "tools/ToolCommon.h"

#if defined(KLXQV_HAVE_API)

#include "api/KLXQVApi.h"
#include "platform/WideText.h"
#include "qvapi/QVAPI.h"

using namespace klxqv;

namespace {

// The buffer of a call without --size, in bytes (characters with --wide).
const uint32_t DefaultAnswerSize = 1024;

struct StatusName {
    uint32_t code;
    const char* name;
};

// The library's codes, then those of the service library it was built against.
const StatusName StatusNames[] = {
    {KLXQV_OK, "KLXQV_OK"},
    {KLXQV_INVALID_ARGUMENT, "KLXQV_INVALID_ARGUMENT"},
    {KLXQV_REQUEST_REFUSED, "KLXQV_REQUEST_REFUSED"},
    {KLXQV_BUFFER_TOO_SMALL, "KLXQV_BUFFER_TOO_SMALL"},
    {KLXQV_CONVERSION_FAILED, "KLXQV_CONVERSION_FAILED"},
    {QV_E_INVALID_ARGUMENT, "QV_E_INVALID_ARGUMENT"},
    {QV_E_CLIENT_REFUSED, "QV_E_CLIENT_REFUSED"},
    {QV_E_UNKNOWN_HANDLE, "QV_E_UNKNOWN_HANDLE"},
    {QV_E_MORE_DATA, "QV_E_MORE_DATA"},
    {QV_E_UNKNOWN_ACTION, "QV_E_UNKNOWN_ACTION"},
    {QV_E_MALFORMED, "QV_E_MALFORMED"},
    {QV_E_FILE_NOT_READ, "QV_E_FILE_NOT_READ"},
    {QV_E_BAD_TARGET, "QV_E_BAD_TARGET"},
    {QV_E_STORE_FILE, "QV_E_STORE_FILE"},
    {QV_E_OUT_OF_MEMORY, "QV_E_OUT_OF_MEMORY"},
    {QV_E_STORE_READ_ONLY, "QV_E_STORE_READ_ONLY"},
};

enum RequestKind { RequestGet, RequestSet, RequestConfig };

struct RequestOptions {
    bool wide = false;
    bool fixedSize = false;  // --size given: that buffer, no retry
    uint32_t size = DefaultAnswerSize;
    const char* operands[2] = {nullptr, nullptr};
    int operandCount = 0;
};

const char* UsageText(RequestKind kind) {
    switch (kind) {
        case RequestGet:
            return "usage: klxqv get [--wide] [--size N] REQUEST_FILE|-\n"
                   "Sends the XML request to the service as \"Get\" and prints its answer.\n";
        case RequestSet:
            return "usage: klxqv set [--wide] [--size N] REQUEST_FILE|-\n"
                   "Sends the XML request to the service as \"Set\" and prints its answer.\n";
        case RequestConfig:
            break;
    }
    return "usage: klxqv config [--wide] [--size N] FIRST SECOND\n"
           "Has the service apply a configuration file; FIRST and SECOND go to it unchanged\n"
           "(for the stand-in service: the XML file's path, and where in the store it applies,\n"
           "a path expression or \"/\").\n";
}

const char* OptionsText() {
    return "\n  --wide     call the wide-character (UTF-16) form of the operation\n"
           "  --size N   an answer buffer of N bytes (characters with --wide) and no retry;\n"
           "             without it the buffer has 1024, and an answer that needs more is\n"
           "             asked for once more with a buffer of the size needed (also --size=N)\n"
           "  -h, --help show this help\n"
           "  --         the arguments that follow are operands, even when they start with '-'\n"
           "\nThe answer goes to standard output, 'status 0xXXXXXXXX' to standard error.\n"
           "Exit status: 0 on status 0, 1 on any other status, 2 usage or file error.\n";
}

const char* CommandName(RequestKind kind) {
    return kind == RequestGet ? "get" : kind == RequestSet ? "set" : "config";
}

// A decimal unsigned 32-bit value, digits only.
bool ParseSize(const char* text, uint32_t* value) {
    if (text[0] == '\0') return false;
    uint64_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        if (n > UINT32_MAX) return false;
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

enum RequestOption { RequestOptionWide, RequestOptionSize };

const OptionEntry RequestOptionEntries[] = {
    {RequestOptionWide, "wide", 0, false, nullptr},
    {RequestOptionSize, "size", 0, true, "a size from 0 to 4294967295"},
};

// Parses the options and operands; returns -1 to go on, or the exit status.
int ParseRequestOptions(RequestKind kind, int argc, char** argv, RequestOptions& options) {
    const char* command = CommandName(kind);
    ParsedArguments arguments;
    int status = ReadArguments(command, std::string(UsageText(kind)) + OptionsText(), argc, argv, RequestOptionEntries,
                               std::size(RequestOptionEntries), arguments);
    if (status >= 0) return status;
    for (const ParsedOption& option : arguments.options) {
        if (option.id == RequestOptionWide) options.wide = true;
        if (option.id != RequestOptionSize) continue;
        if (!ParseSize(option.value, &options.size))
            return CommandUsageError(command,
                                     std::string("--size: '") + option.value + "' is not a size from 0 to 4294967295");
        options.fixedSize = true;
    }
    const size_t wanted = kind == RequestConfig ? 2 : 1;
    if (arguments.operands.size() > wanted)
        return CommandUsageError(command, std::string("unexpected argument '") + arguments.operands[wanted] + "'");
    if (arguments.operands.size() < wanted)
        return CommandUsageError(command, kind == RequestConfig ? "config needs FIRST and SECOND"
                                                                 : "a request file is needed ('-' for standard input)");
    for (size_t i = 0; i < wanted; ++i) options.operands[i] = arguments.operands[i];
    options.operandCount = int(wanted);
    return -1;
}

void ReportStatus(uint32_t status) {
    const char* name = nullptr;
    for (const StatusName& entry : StatusNames) {
        if (entry.code == status) name = entry.name;
    }
    if (name != nullptr) {
        std::fprintf(stderr, "status 0x%08X (%s)\n", static_cast<unsigned>(status), name);
    } else {
        std::fprintf(stderr, "status 0x%08X\n", static_cast<unsigned>(status));
    }
}

// Prints the answer with a line end after it (unless it has one).
bool PrintAnswer(const char* text) {
    size_t n = std::strlen(text);
    if (n == 0) return true;
    if (!WriteOutput(text, n)) return false;
    return text[n - 1] == '\n' || WriteOutput("\n", 1);
}

// A UTF-16 copy of a text in the current locale; false (after saying so) when it does not convert.
bool ToWide(const char* what, const char* text, std::basic_string<KLXQVWideChar>& wide) {
    size_t needed = 0;
    Platform::AnsiToWide(text, nullptr, 0, &needed);
    if (needed == 0) {
        std::fprintf(stderr, "klxqv: %s cannot be converted to UTF-16 in the current locale\n", what);
        return false;
    }
    wide.assign(needed, KLXQVWideChar(0));
    Platform::AnsiToWide(text, &wide[0], needed, nullptr);
    wide.resize(needed - 1);
    return true;
}

// The texts of one operation, in the form its export takes.
struct RequestTexts {
    const char* ansi[2] = {nullptr, nullptr};
    std::basic_string<KLXQVWideChar> wide[2];
};

bool NoBuffer(uint32_t size, bool wide) {
    std::fprintf(stderr, "klxqv: no memory for an answer buffer of %u %s\n", static_cast<unsigned>(size),
                 wide ? "characters" : "bytes");
    return false;
}

// One call of the export with an answer buffer of `size` bytes (characters with --wide).
// The answer, converted to the current locale for the W form, lands in `answer`. False (after
// saying so) when the buffer cannot be had.
bool CallOnce(RequestKind kind, const RequestOptions& options, const RequestTexts& texts, uint32_t size,
              uint32_t* status, uint32_t* length, std::string& answer, bool* printable) {
    *length = size;
    *printable = true;
    answer.clear();
    // One element more than the length says, so that the buffer is never null (for --size 0)
    // and whatever lands in it is NUL-terminated.
    const size_t elements = static_cast<size_t>(size) + 1;
    if (!options.wide) {
        char* buffer = static_cast<char*>(std::calloc(elements, 1));
        if (buffer == nullptr) return NoBuffer(size, options.wide);
        if (kind == RequestConfig) {
            *status = KLXQVConfigFromFileA(texts.ansi[0], texts.ansi[1], buffer, length, 0);
        } else if (kind == RequestGet) {
            *status = KLXQVGetA(texts.ansi[0], buffer, length, 0);
        } else {
            *status = KLXQVSetA(texts.ansi[0], buffer, length, 0);
        }
        answer = buffer;
        std::free(buffer);
        return true;
    }
    KLXQVWideChar* buffer = static_cast<KLXQVWideChar*>(std::calloc(elements, sizeof(KLXQVWideChar)));
    if (buffer == nullptr) return NoBuffer(size, options.wide);
    const KLXQVWideChar* first = texts.wide[0].c_str();
    if (kind == RequestConfig) {
        *status = KLXQVConfigFromFileW(first, texts.wide[1].c_str(), buffer, length, 0);
    } else if (kind == RequestGet) {
        *status = KLXQVGetW(first, buffer, length, 0);
    } else {
        *status = KLXQVSetW(first, buffer, length, 0);
    }
    char* text = Platform::NewAnsiText(buffer);
    if (text != nullptr) {
        answer = text;
        std::free(text);
    } else {
        *printable = false;
    }
    std::free(buffer);
    return true;
}

int RunRequest(RequestKind kind, int argc, char** argv) {
    RequestOptions options;
    int parsed = ParseRequestOptions(kind, argc, argv, options);
    if (parsed >= 0) return parsed;
    // The W forms and the printing of their answers convert in the user's locale.
    std::setlocale(LC_ALL, "");

    InputText request;
    RequestTexts texts;
    if (kind == RequestConfig) {
        texts.ansi[0] = options.operands[0];
        texts.ansi[1] = options.operands[1];
    } else {
        if (!ReadInput(options.operands[0], request)) return ExitUsage;
        if (std::strlen(request.data) != request.size) {
            std::fprintf(stderr, "klxqv: %s: the request contains a NUL byte\n", options.operands[0]);
            return ExitUsage;
        }
        texts.ansi[0] = request.data;
    }
    if (options.wide) {
        const char* names[2] = {kind == RequestConfig ? "FIRST" : options.operands[0], "SECOND"};
        for (int i = 0; i < options.operandCount; ++i) {
            if (!ToWide(names[i], texts.ansi[i], texts.wide[i])) return ExitUsage;
        }
    }

    std::string answer;
    bool printable = true;
    uint32_t length = 0;
    uint32_t status = 0;
    if (!CallOnce(kind, options, texts, options.size, &status, &length, answer, &printable)) return ExitUsage;
    // A size-needed report: the length variable came back larger than the buffer (the W forms
    // also say so with KLXQV_BUFFER_TOO_SMALL). Asked once more at that size, as the Java
    // binding does. A Set or configuration file has then been applied twice, which leaves the
    // store as once.
    if (!options.fixedSize && length > options.size) {
        if (!CallOnce(kind, options, texts, length, &status, &length, answer, &printable)) return ExitUsage;
    }
    bool printed = PrintAnswer(answer.c_str());
    if (!printable) std::fprintf(stderr, "klxqv: the answer cannot be shown in the current locale\n");
    if (length > options.size && options.fixedSize) {
        std::fprintf(stderr, "klxqv: the answer needs %u %s\n", static_cast<unsigned>(length),
                     options.wide ? "characters" : "bytes");
    }
    ReportStatus(status);
    if (!printed) return ExitUsage;
    return status == KLXQV_OK ? ExitOk : ExitFailure;
}

}  // namespace

int GetCommand(int argc, char** argv) { return RunRequest(RequestGet, argc, argv); }
int SetCommand(int argc, char** argv) { return RunRequest(RequestSet, argc, argv); }
int ConfigCommand(int argc, char** argv) { return RunRequest(RequestConfig, argc, argv); }

#else

int GetCommand(int, char**) { return UsageError("get is not available in this build"); }
int SetCommand(int, char**) { return UsageError("set is not available in this build"); }
int ConfigCommand(int, char**) { return UsageError("config is not available in this build"); }

#endif
