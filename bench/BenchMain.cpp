// The benchmark's main. With --regimes it measures every case in the three regimes, each in
// processes of its own (bench/Regimes.cpp). Otherwise it loads the inputs, registers the
// benchmarks of every subject and file for them, runs them in one process and closes with a
// table of throughputs and the ratio of this library to each peer, per operation and input (the
// best of the repetitions, when the run has several).
#include <sys/resource.h>

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

const char* const BenchOwnLibrary = "klxqv";

namespace {

std::vector<BenchRegistrar>& Registrars() {
    static std::vector<BenchRegistrar> registrars;
    return registrars;
}

std::vector<BenchSubjectKind>& Subjects() {
    static std::vector<BenchSubjectKind> subjects;
    return subjects;
}

long MinorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The benchmark row of one subject on one input: prepared once, then called in the loop.
void RunSubject(benchmark::State& state, const BenchSubjectKind* kind, const BenchInput* input) {
    std::unique_ptr<BenchSubject> subject = kind->make();
    std::string error;
    if (!subject->Prepare(input->text.c_str(), input->text.size(), 0, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    long faults = MinorFaults();
    for (auto _ : state) {
        if (!subject->Call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    faults = MinorFaults() - faults;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input->text.size()));
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    if (subject->OutputBytes()) state.counters["out_bytes"] = double(subject->OutputBytes());
}

void RegisterSubjects(const std::vector<BenchInput>& inputs) {
    for (const BenchSubjectKind& kind : Subjects()) {
        for (const BenchInput& input : inputs) {
            benchmark::RegisterBenchmark(BenchName(kind.operation, input, kind.library).c_str(), RunSubject, &kind, &input)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

struct Result {
    double bytesPerSecond = 0;
    double secondsPerCall = 0;  // the best repetition's
    bool failed = false;
};

// The console report as usual, and every run's throughput kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With --benchmark_repetitions the best repetition counts: on a shared machine the
            // fastest run is the one least disturbed by other work.
            if (run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.function_name;
            if (!results_.count(name)) order_.push_back(name);
            Result& result = results_[name];
            if (run.error_occurred) {
                result.failed = true;
                continue;
            }
            auto counter = run.counters.find("bytes_per_second");
            if (counter != run.counters.end() && counter->second.value > result.bytesPerSecond)
                result.bytesPerSecond = counter->second.value;
            double seconds = run.iterations ? run.real_accumulated_time / double(run.iterations) : 0;
            if (seconds > 0 && (result.secondsPerCall == 0 || seconds < result.secondsPerCall))
                result.secondsPerCall = seconds;
        }
    }

    // One line per operation and input: MB/s of every library, then own/peer ratios.
    void PrintSummary() const {
        struct Row {
            std::vector<std::pair<std::string, Result>> libraries;
        };
        std::vector<std::string> rowOrder;
        std::map<std::string, Row> rows;
        for (const std::string& name : order_) {
            size_t cut = name.rfind('/');
            if (cut == std::string::npos) continue;
            std::string row = name.substr(0, cut);
            if (!rows.count(row)) rowOrder.push_back(row);
            rows[row].libraries.emplace_back(name.substr(cut + 1), results_.at(name));
        }
        if (rowOrder.empty()) return;
        std::printf("\nThroughput in MB/s of the input document (1 MB = 2^20 bytes, as above; the best repetition)"
                    " and the ratio of %s to each peer:\n",
                    BenchOwnLibrary);
        for (const std::string& rowName : rowOrder) {
            const Row& row = rows.at(rowName);
            const Result* own = nullptr;
            for (const auto& library : row.libraries) {
                if (library.first == BenchOwnLibrary) own = &library.second;
            }
            if (!own) {
                PrintCallRow(rowName, row.libraries);
                continue;
            }
            std::printf("%-32s", rowName.c_str());
            for (const auto& library : row.libraries) {
                if (library.second.failed) std::printf("  %s failed", library.first.c_str());
                else std::printf("  %s %8.1f", library.first.c_str(), library.second.bytesPerSecond / 1048576.0);
            }
            std::printf("\n%-32s", "");
            for (const auto& library : row.libraries) {
                if (library.first == BenchOwnLibrary) continue;
                if (!own || own->failed || library.second.failed || library.second.bytesPerSecond <= 0)
                    std::printf("  vs %s   -", library.first.c_str());
                else
                    std::printf("  vs %s %5.2fx", library.first.c_str(),
                                own->bytesPerSecond / library.second.bytesPerSecond);
            }
            std::printf("\n");
        }
    }

private:
    // A row of operations of this library alone (the request path): microseconds per call, and
    // each one's time as a multiple of the first one's.
    static void PrintCallRow(const std::string& rowName, const std::vector<std::pair<std::string, Result>>& libraries) {
        std::printf("%-32s", rowName.c_str());
        for (const auto& library : libraries) {
            if (library.second.failed) std::printf("  %s failed", library.first.c_str());
            else std::printf("  %s %8.3f us", library.first.c_str(), library.second.secondsPerCall * 1e6);
        }
        std::printf("\n%-32s", "");
        const Result& first = libraries.front().second;
        for (size_t i = 1; i < libraries.size(); ++i) {
            const Result& other = libraries[i].second;
            if (first.failed || other.failed || first.secondsPerCall <= 0) continue;
            std::printf("  %s / %s %5.2fx", libraries[i].first.c_str(), libraries.front().first.c_str(),
                        other.secondsPerCall / first.secondsPerCall);
        }
        std::printf("\n");
    }

    std::map<std::string, Result> results_;
    std::vector<std::string> order_;
};

}  // namespace

bool AddBenchRegistrar(BenchRegistrar registrar) {
    Registrars().push_back(registrar);
    return true;
}

bool AddBenchSubject(const BenchSubjectKind& kind) {
    Subjects().push_back(kind);
    return true;
}

const std::vector<BenchSubjectKind>& BenchSubjects() { return Subjects(); }

std::string BenchName(const char* operation, const BenchInput& input, const char* library) {
    return std::string(operation) + "/" + input.name + "/" + library;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--child=", 8) == 0) return RunRegimeChild(argc, argv);
        if (std::strcmp(argv[i], "--regimes") == 0) return RunRegimes(argv[0], argc, argv);
        if (std::strncmp(argv[i], "--profile=", 10) == 0) return RunProfile(argc, argv);
    }
    std::vector<char*> args;
    bool freshPages = false;
    std::string only;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fresh-pages") == 0) freshPages = true;
        else if (std::strncmp(argv[i], "--input=", 8) == 0) only = argv[i] + 8;
        else args.push_back(argv[i]);
    }
#if defined(__GLIBC__)
    // Unless --fresh-pages: freed memory stays with the process and every block comes from the
    // heap, so that no library pays for fresh pages after its first iteration and no figure
    // depends on which benchmarks ran before it. With --fresh-pages the C library keeps its own
    // rules, under which a block of more than 32 MB is mapped afresh, page fault by page fault,
    // each time it is allocated: what a program that handles large documents meets.
    if (!freshPages) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
#else
    (void)freshPages;
#endif
    // A short run by default: every benchmark gets 0.3 s unless the command line says otherwise.
    static char defaultMinTime[] = "--benchmark_min_time=0.3";
    bool minTimeGiven = false;
    for (size_t i = 1; i < args.size(); ++i) minTimeGiven = minTimeGiven || std::strncmp(args[i], "--benchmark_min_time", 20) == 0;
    if (!minTimeGiven) args.insert(args.begin() + 1, defaultMinTime);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    const std::vector<BenchInput>& inputs = BenchInputs(only);
    for (const BenchInput& input : inputs) std::printf("input %-12s %10zu bytes\n", input.name.c_str(), input.text.size());
    RegisterSubjects(inputs);
    for (BenchRegistrar registrar : Registrars()) registrar(inputs);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
