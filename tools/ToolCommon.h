// Helpers shared by the klxqv commands: reading inputs and reporting parse failures.
#pragma once

#include <cstddef>
#include <string>

struct XmlDocument;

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

// Reads `path` ("-" is standard input) whole. On failure prints "klxqv: PATH: REASON" on
// standard error and returns false.
bool ReadInput(const char* path, InputText& input);

// Prints "FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)" for a failed parse of `text`.
void ReportParseError(const char* path, const char* text, const XmlDocument& document);

// Parses `text` into `document`; on failure reports it as above and returns false.
bool ParseInput(const char* path, const InputText& input, XmlDocument& document);

// Prints "klxqv: MESSAGE" on standard error; returns ExitUsage.
int UsageError(const std::string& message);

// Writes all bytes to standard output (or to `path` when not null); false after reporting.
bool WriteOutput(const char* path, const char* bytes, size_t size);
