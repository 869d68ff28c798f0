// Helpers shared by the klxqv commands: reading inputs and reporting parse failures.
#pragma once

#include <cstddef>
#include <string>

namespace klxqv {
struct XmlDocument;
}

// Exit statuses of every command.
enum : int { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

// A whole file in one allocation, NUL-terminated.
struct InputText {
    char* data = nullptr;
    size_t size = 0;
    InputText() = default;
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;
    ~InputText();
};

// Reads `path` ("-" is standard input) whole into one NUL-terminated buffer. On failure prints
// "klxqv: PATH: REASON" (the system's reason) on standard error and returns false.
bool ReadInput(const char* path, InputText& input);

// Prints "FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)" for a failed parse of `text`.
void ReportParseError(const char* path, const char* text, const klxqv::XmlDocument& document);

// Parses `text` into `document`; on failure reports it as above and returns false.
bool ParseInput(const char* path, const InputText& input, klxqv::XmlDocument& document);

// Whether `arg` asks for a command's help: "--help" or "-h".
bool IsHelpOption(const char* arg);

// Prints "klxqv: COMMAND: unknown option 'ARG' (try 'klxqv COMMAND --help')"; returns ExitUsage.
int UnknownOption(const char* command, const char* arg);

// Prints "klxqv: MESSAGE" on standard error; returns ExitUsage.
int UsageError(const std::string& message);

// Writes all bytes to standard output (or to `path` when not null); false after reporting.
bool WriteOutput(const char* path, const char* bytes, size_t size);
