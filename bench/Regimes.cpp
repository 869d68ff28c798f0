// The three regimes of the benchmark, each case (operation, input, library) measured in child
// processes of its own, so that no case meets the heap another one left and the order of the
// cases changes nothing:
//   once  the first call in a fresh process: nothing of the library has run before it, its
//         memory comes fresh from the system;
//   loop  calls in a loop under the C library's own memory rules, where a large block freed
//         goes back to the system and the next one is mapped afresh;
//   warm  calls in a loop with every freed block kept in the heap (mallopt), so that only the
//         first calls meet fresh pages.
// Every round runs every case once in each regime, the cases in a new order each round; a
// writer's output size is measured by the parent and handed in, so that the first timed write is
// the first of its process. The child loads its input into memory of its own mapping, so that
// the C library's heap is untouched when the measured code starts.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace {

const char* const RegimeNames[] = {"once", "loop", "warm"};
enum { RegimeCount = 3 };

// ---- The child ----

struct ChildOptions {
    std::string regime, caseName, inputFile;
    size_t outputSize = 0;
};

bool StartsWithOption(const char* arg, const char* option, const char*& value) {
    size_t n = std::strlen(option);
    if (std::strncmp(arg, option, n) != 0) return false;
    value = arg + n;
    return true;
}

// The file's bytes in memory mapped for them alone, with a NUL after them; null when unreadable.
const char* MapInput(const std::string& path, size_t& size) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return nullptr;
    }
    size = size_t(info.st_size);
    void* memory = mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    char* text = memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
    size_t done = 0;
    while (text && done < size) {
        ssize_t n = read(fd, text + done, size - done);
        if (n <= 0) text = nullptr;
        else done += size_t(n);
    }
    close(fd);
    if (text) text[size] = '\0';
    return text;
}

long MinorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

const BenchSubjectKind* FindKind(const std::string& caseName) {
    // "Operation/input/library"
    size_t first = caseName.find('/'), last = caseName.rfind('/');
    if (first == std::string::npos || first == last) return nullptr;
    std::string operation = caseName.substr(0, first), library = caseName.substr(last + 1);
    for (const BenchSubjectKind& kind : BenchSubjects()) {
        if (operation == kind.operation && library == kind.library) return &kind;
    }
    return nullptr;
}

// Prints "seconds-per-call faults-per-call".
int MeasureChild(const ChildOptions& options) {
    size_t size = 0;
    const char* text = MapInput(options.inputFile, size);
    const BenchSubjectKind* kind = FindKind(options.caseName);
    if (!text || !kind) {
        std::fprintf(stderr, "bench child: no input %s or no case %s\n", options.inputFile.c_str(), options.caseName.c_str());
        return 2;
    }
    std::unique_ptr<BenchSubject> subject = kind->make();
    std::string error;
    if (!subject->Prepare(text, size, options.outputSize, error)) {
        std::fprintf(stderr, "bench child: %s: %s\n", options.caseName.c_str(), error.c_str());
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    if (options.regime == "once") {
        long faults = MinorFaults();
        Clock::time_point start = Clock::now();
        bool ok = subject->Call();
        double seconds = Seconds(Clock::now() - start);
        faults = MinorFaults() - faults;
        if (!ok) return 1;
        std::printf("%.9f %ld\n", seconds, faults);
        return 0;
    }
    // Batches of calls of about 50 ms; the best batch counts, its faults per call with it.
    Clock::time_point start = Clock::now();
    if (!subject->Call()) return 1;
    double first = Seconds(Clock::now() - start);
    long perBatch = std::max(1L, long(0.05 / std::max(first, 1e-9)));
    double best = 1e30;
    double bestFaults = 0;
    for (int batch = 0; batch < 6; ++batch) {
        long faults = MinorFaults();
        start = Clock::now();
        for (long i = 0; i < perBatch; ++i) {
            if (!subject->Call()) return 1;
        }
        double seconds = Seconds(Clock::now() - start) / double(perBatch);
        if (seconds < best) {
            best = seconds;
            bestFaults = double(MinorFaults() - faults) / double(perBatch);
        }
    }
    std::printf("%.9f %.1f\n", best, bestFaults);
    return 0;
}

// ---- The parent ----

struct Sample {
    double seconds;
    double faults;
};

// Runs this program with `args`; its standard output, or false when it failed.
bool RunChild(const char* self, const std::vector<std::string>& args, std::string& out) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    out.clear();
    char chunk[256];
    ssize_t n;
    while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
    close(pipeEnds[0]);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Case {
    std::string name;  // Operation/input/library
    std::string operation, input, library;
    std::string inputFile;
    size_t outputSize;
    std::vector<Sample> samples[RegimeCount];  // one per round (once: the median of the round)
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Options {
    int rounds = 5;
    int onceSamples = 3;
    std::string filter;  // cases whose name holds it
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* value;
        if (StartsWithOption(argv[i], "--rounds=", value)) options.rounds = std::max(1, std::atoi(value));
        else if (StartsWithOption(argv[i], "--once-samples=", value)) options.onceSamples = std::max(1, std::atoi(value));
        else if (StartsWithOption(argv[i], "--filter=", value)) options.filter = value;
    }
    return options;
}

// Writes every input to a file of a fresh folder; the folder, or empty on failure.
std::string WriteInputs(const std::vector<BenchInput>& inputs) {
    char folder[] = "/tmp/klxqv-bench-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    for (const BenchInput& input : inputs) {
        std::string path = std::string(folder) + "/" + input.name + ".xml";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(input.text.data(), 1, input.text.size(), file) != input.text.size()) {
            if (file) std::fclose(file);
            return std::string();
        }
        std::fclose(file);
    }
    return folder;
}

std::vector<Case> MakeCases(const std::vector<BenchInput>& inputs, const std::string& folder, const Options& options) {
    std::vector<Case> cases;
    for (const char* operation : {"Parse", "Write"}) {
        for (const BenchInput& input : inputs) {
            for (const BenchSubjectKind& kind : BenchSubjects()) {
                if (!kind.inRegimes || std::strcmp(kind.operation, operation) != 0) continue;
                Case c;
                c.operation = operation;
                c.input = input.name;
                c.library = kind.library;
                c.name = c.operation + "/" + c.input + "/" + c.library;
                if (!options.filter.empty() && c.name.find(options.filter) == std::string::npos) continue;
                c.inputFile = folder + "/" + input.name + ".xml";
                // The size a writer produces, measured here so that the child writes nothing
                // before its first timed call.
                std::unique_ptr<BenchSubject> subject = kind.make();
                std::string error;
                if (!subject->Prepare(input.text.c_str(), input.text.size(), 0, error)) {
                    std::fprintf(stderr, "bench: %s: %s\n", c.name.c_str(), error.c_str());
                    continue;
                }
                c.outputSize = subject->OutputBytes();
                cases.push_back(c);
            }
        }
    }
    return cases;
}

bool MeasureCase(const char* self, Case& c, int regime, const Options& options) {
    std::vector<std::string> args = {std::string("--child=") + RegimeNames[regime], "--case=" + c.name,
                                     "--input-file=" + c.inputFile, "--output-size=" + std::to_string(c.outputSize)};
    int samples = regime == 0 ? options.onceSamples : 1;
    std::vector<double> seconds, faults;
    for (int s = 0; s < samples; ++s) {
        std::string out;
        Sample sample;
        if (!RunChild(self, args, out) || std::sscanf(out.c_str(), "%lf %lf", &sample.seconds, &sample.faults) != 2) {
            std::fprintf(stderr, "bench: %s (%s) failed\n", c.name.c_str(), RegimeNames[regime]);
            return false;
        }
        seconds.push_back(sample.seconds);
        faults.push_back(sample.faults);
    }
    c.samples[regime].push_back(Sample{Median(seconds), Median(faults)});
    return true;
}

// The figure of one library in one regime: the median of the rounds for once, the best for the
// loops (the batch least disturbed by the rest of the machine).
Sample Figure(const Case& c, int regime) {
    const std::vector<Sample>& s = c.samples[regime];
    if (s.empty()) return Sample{0, 0};
    std::vector<double> seconds, faults;
    for (const Sample& x : s) {
        seconds.push_back(x.seconds);
        faults.push_back(x.faults);
    }
    double time = regime == 0 ? Median(seconds) : *std::min_element(seconds.begin(), seconds.end());
    return Sample{time, Median(faults)};
}

// Our case of a row and the peers' cases.
void SplitRow(const std::vector<const Case*>& row, const Case*& own, std::vector<const Case*>& peers) {
    own = nullptr;
    peers.clear();
    for (const Case* c : row) {
        if (c->library == BenchOwnLibrary) own = c;
        else peers.push_back(c);
    }
}

struct Ratio {
    double median = 0, low = 0, high = 0;
};

// The faster peer's time ÷ ours, round by round.
Ratio RatioOf(const Case& own, const std::vector<const Case*>& peers, int regime) {
    std::vector<double> ratios;
    for (size_t r = 0; r < own.samples[regime].size(); ++r) {
        double fastest = 1e30;
        for (const Case* peer : peers) {
            if (r < peer->samples[regime].size()) fastest = std::min(fastest, peer->samples[regime][r].seconds);
        }
        if (fastest < 1e30 && own.samples[regime][r].seconds > 0) ratios.push_back(fastest / own.samples[regime][r].seconds);
    }
    Ratio ratio;
    if (ratios.empty()) return ratio;
    ratio.median = Median(ratios);
    ratio.low = *std::min_element(ratios.begin(), ratios.end());
    ratio.high = *std::max_element(ratios.begin(), ratios.end());
    return ratio;
}

void PrintTables(const std::vector<Case>& cases, const std::vector<BenchInput>& inputs, const Options& options) {
    std::map<std::string, std::vector<const Case*>> rows;  // Operation/input -> its cases
    std::vector<std::string> order;
    for (const Case& c : cases) {
        std::string row = c.operation + "/" + c.input;
        if (!rows.count(row)) order.push_back(row);
        rows[row].push_back(&c);
    }
    std::printf("\nMB/s of the input document (2^20 bytes), faults per call in brackets. once: median of %d "
                "fresh processes; loop, warm: best batch of %d processes. ratio: the faster peer's time / %s's, "
                "median of the %d rounds [lowest-highest].\n",
                options.rounds * options.onceSamples, options.rounds, BenchOwnLibrary, options.rounds);
    for (const std::string& row : order) {
        const std::vector<const Case*>& group = rows[row];
        const Case* own;
        std::vector<const Case*> peers;
        SplitRow(group, own, peers);
        size_t bytes = 0;
        for (const BenchInput& input : inputs) {
            if (input.name == group.front()->input) bytes = input.text.size();
        }
        for (int regime = 0; regime < RegimeCount; ++regime) {
            std::printf("%-24s %-5s", row.c_str(), RegimeNames[regime]);
            for (const Case* c : group) {
                Sample f = Figure(*c, regime);
                std::printf("  %s %8.1f [%6.0f]", c->library.c_str(), f.seconds > 0 ? double(bytes) / f.seconds / 1048576.0 : 0.0,
                            f.faults);
            }
            if (own && !peers.empty()) {
                Ratio ratio = RatioOf(*own, peers, regime);
                std::printf("  ratio %5.2f [%4.2f-%4.2f]", ratio.median, ratio.low, ratio.high);
            }
            std::printf("\n");
        }
    }
    // The same ratios as one table, an input a line.
    std::printf("\n| input | parse once | parse loop | parse warm | write once | write loop | write warm |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const BenchInput& input : inputs) {
        std::printf("| %s |", input.name.c_str());
        for (const char* operation : {"Parse", "Write"}) {
            std::string row = std::string(operation) + "/" + input.name;
            const Case* own;
            std::vector<const Case*> peers;
            SplitRow(rows[row], own, peers);
            for (int regime = 0; regime < RegimeCount; ++regime) {
                if (!own || peers.empty()) {
                    std::printf(" - |");
                    continue;
                }
                Ratio ratio = RatioOf(*own, peers, regime);
                std::printf(" %.2f (%.2f-%.2f) |", ratio.median, ratio.low, ratio.high);
            }
        }
        std::printf("\n");
    }
}

void RemoveInputs(const std::string& folder, const std::vector<BenchInput>& inputs) {
    for (const BenchInput& input : inputs) std::remove((folder + "/" + input.name + ".xml").c_str());
    rmdir(folder.c_str());
}

}  // namespace

int RunRegimeChild(int argc, char** argv) {
    ChildOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* value;
        if (StartsWithOption(argv[i], "--child=", value)) options.regime = value;
        else if (StartsWithOption(argv[i], "--case=", value)) options.caseName = value;
        else if (StartsWithOption(argv[i], "--input-file=", value)) options.inputFile = value;
        else if (StartsWithOption(argv[i], "--output-size=", value)) options.outputSize = size_t(std::strtoull(value, nullptr, 10));
    }
    if (options.regime == "warm") {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    return MeasureChild(options);
}

int RunRegimes(const char* self, int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    const std::vector<BenchInput>& inputs = BenchInputs();
    std::string folder = WriteInputs(inputs);
    if (folder.empty()) {
        std::fprintf(stderr, "bench: the inputs could not be written to a temporary folder\n");
        return 2;
    }
    std::vector<Case> cases = MakeCases(inputs, folder, options);
    bool ok = true;
    for (int round = 0; round < options.rounds && ok; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
        // A new order each round: rotated by the round, every other round backwards.
        for (size_t k = 0; k < cases.size() && ok; ++k) {
            size_t i = (k + size_t(round) * 7) % cases.size();
            if (round % 2) i = cases.size() - 1 - i;
            for (int regime = 0; regime < RegimeCount && ok; ++regime) ok = MeasureCase(self, cases[i], regime, options);
        }
    }
    RemoveInputs(folder, inputs);
    if (!ok) return 1;
    PrintTables(cases, inputs, options);
    return 0;
}
