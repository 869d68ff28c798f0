// Helpers shared by the klxqv commands: reading inputs, places in them, writing outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Exit statuses of every command. ExitRefused: an existing file was not replaced, because the
// output would not keep all of the input (warnings name what) and --force was not given.
enum : int { ExitOk = 0, ExitFailure = 1, ExitUsage = 2, ExitRefused = 3 };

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

// A place in a text: LINE is 1 + the line feeds before the offset, COLUMN 1 + the bytes between
// the last of them and the offset.
struct TextPlace {
    uint32_t line;
    uint32_t column;
};
TextPlace PlaceOf(const char* text, size_t size, size_t offset);

// Prints "FILE:LINE:COLUMN: KIND: MESSAGE" on standard error, the place that of `offset` in
// `input` (KIND is "warning" or "note").
void ReportAt(const char* path, const InputText& input, size_t offset, const char* kind, const std::string& message);

// Prints the check line "FILE:LINE:COLUMN: error CODE: MESSAGE (byte OFFSET)" on standard error.
void ReportError(const char* path, const InputText& input, size_t offset, int code, const char* message);

// Prints "klxqv: MESSAGE" on standard error; returns ExitUsage.
int UsageError(const std::string& message);

// Writes all bytes to standard output; false after reporting.
bool WriteOutput(const char* bytes, size_t size);

// Writes a document's text to standard output (`path` null or "-") or to the file `path`. A file is
// replaced whole through a temporary file beside it (Platform::ReplaceFileContents): on any
// failure it keeps its old contents. An existing file is not replaced when `lossy` (the output
// does not keep all of the input, as the warnings before said) unless `force`. Returns the
// exit status: ExitOk, ExitRefused, or ExitUsage after a write error.
int WriteDocument(const char* command, const char* path, const char* bytes, size_t size, bool lossy, bool force);
