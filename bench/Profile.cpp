// --profile=CASE: one case (Operation/input/library) called a fixed number of times in this
// process, for an instruction count that the load of the machine does not change:
//   valgrind --tool=callgrind --toggle-collect=ProfiledCalls build/bench/klxqv_bench --profile=Write/texts/klxqv
// Prepare (the writer's parse, the input's loading) stays outside ProfiledCalls, so that only the
// calls are counted.
#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"

// The measured calls, out of line so that a profiler can count them alone. False when one failed.
extern "C" __attribute__((noinline)) bool ProfiledCalls(BenchSubject* subject, long calls) {
    for (long i = 0; i < calls; ++i) {
        if (!subject->Call()) return false;
    }
    return true;
}

int RunProfile(int argc, char** argv) {
    std::string caseName;
    long calls = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--profile=", 10) == 0) caseName = argv[i] + 10;
        else if (std::strncmp(argv[i], "--calls=", 8) == 0) calls = std::max(1L, std::atol(argv[i] + 8));
    }
    size_t first = caseName.find('/'), last = caseName.rfind('/');
    if (first == std::string::npos || first == last) {
        std::fprintf(stderr, "bench: --profile=Operation/input/library\n");
        return 2;
    }
    std::string operation = caseName.substr(0, first), input = caseName.substr(first + 1, last - first - 1),
                library = caseName.substr(last + 1);
    const BenchSubjectKind* kind = nullptr;
    for (const BenchSubjectKind& k : BenchSubjects()) {
        if (operation == k.operation && library == k.library) kind = &k;
    }
    const std::vector<BenchInput>& inputs = BenchInputs(input);
    if (!kind || inputs.empty()) {
        std::fprintf(stderr, "bench: no case %s\n", caseName.c_str());
        return 2;
    }
#if defined(__GLIBC__)
    // Freed blocks stay in the heap, as in the warm regime.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    std::unique_ptr<BenchSubject> subject = kind->make();
    std::string error;
    if (!subject->Prepare(inputs.front().text.c_str(), inputs.front().text.size(), 0, error)) {
        std::fprintf(stderr, "bench: %s: %s\n", caseName.c_str(), error.c_str());
        return 1;
    }
    // One call before the counted ones: the heap and the pages are then as in the warm regime.
    if (!subject->Call() || !ProfiledCalls(subject.get(), calls)) {
        std::fprintf(stderr, "bench: %s: a call failed\n", caseName.c_str());
        return 1;
    }
    std::printf("%s: %ld calls on %zu bytes\n", caseName.c_str(), calls, inputs.front().text.size());
    return 0;
}
