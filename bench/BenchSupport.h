// What the benchmark files share: the inputs, the registration of benchmarks per input, and
// the naming that the closing summary reads ("Operation/input/library").
#pragma once

#include <benchmark/benchmark.h>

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
