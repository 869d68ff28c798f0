// What the benchmark files share: the inputs, the registration of benchmarks per input, the
// naming that the closing summary reads ("Operation/input/library"), and the subjects that the
// regimes measure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench/Inputs.h"

// The library measured against the peers; every other library name is a peer.
extern const char* const BenchOwnLibrary;

// Registers the benchmarks of one file for every input; called by main once the inputs are
// loaded. Returns true so that it can initialise a static.
typedef void (*BenchRegistrar)(const std::vector<BenchInput>& inputs);
bool AddBenchRegistrar(BenchRegistrar registrar);

// "Operation/input/library", the name the summary groups by.
std::string BenchName(const char* operation, const BenchInput& input, const char* library);

// One library doing one operation on one input: prepared outside the timing, then called once
// per measured call. The same subject makes the Google Benchmark row and the measurement of
// each regime (bench/Regimes.cpp), so that every regime times the same code.
class BenchSubject {
public:
    virtual ~BenchSubject() = default;
    // Everything the timed call needs (a writer's parsed tree, the size of its output), from the
    // NUL-terminated `text` of `size` bytes, which stays valid while the subject lives. A writer
    // given `outputSize` 0 measures its output here; given the size, it does not write before
    // the first timed call. False with `error` set when the input is refused.
    virtual bool Prepare(const char* text, size_t size, size_t outputSize, std::string& error) = 0;
    // One measured call: a parse from the input's bytes to a tree (released again), or a text
    // written into a new block. False when it failed.
    virtual bool Call() = 0;
    // Bytes of text a writer produces; 0 for a parser.
    virtual size_t OutputBytes() const { return 0; }
};

struct BenchSubjectKind {
    const char* operation;  // "Parse", "Write", "WriteRaw"
    const char* library;
    bool inRegimes;  // measured in every regime by --regimes, not only as a benchmark row
    std::unique_ptr<BenchSubject> (*make)();
};

// Adds a kind of subject; every kind becomes a benchmark row for each input. Returns true so
// that it can initialise a static.
bool AddBenchSubject(const BenchSubjectKind& kind);
const std::vector<BenchSubjectKind>& BenchSubjects();

// Runs the three regimes, each case in processes of its own; returns the exit status.
int RunRegimes(const char* self, int argc, char** argv);
// The work of one child process of RunRegimes, as its arguments say; returns the exit status.
int RunRegimeChild(int argc, char** argv);
// Calls one case a fixed number of times in this process (--profile=CASE --calls=N), for a
// profiler's instruction count; returns the exit status.
int RunProfile(int argc, char** argv);
