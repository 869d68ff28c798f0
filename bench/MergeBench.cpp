// How the merge's cost grows with the width of a level: mirroring (the visitor of `klxqv merge`
// and of the stand-in, matching by name) of 4,000 to 80,000 distinct children or attributes,
// into a destination that lacks them (every one created) or holds them in the reverse order
// (every one found), and a Set (and a Get) of that size against the stand-in. The full scan of the level
// (the visitor without MergeByName) runs at the small sizes only, for comparison, and the parse
// of the same documents shows how a linear pass grows on the machine at hand.
//
// Each iteration merges into a fresh parse of the destination; only the merge (or the Set
// call) is timed. "per_item" is the time per child or attribute; "x_first" the time against the
// first size of the same benchmark in this run: linear growth gives x_first = size / 4,000.
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "bench/BenchSupport.h"
#include "qvapi/QVAPI.h"
#include "qvapi/QVAPITestControl.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

namespace {

const int Sizes[] = {4000, 8000, 16000, 32000, 64000, 80000};
const int ScanSizes[] = {4000, 8000, 16000};  // begins with Sizes[0] too

uint32_t MirrorByName(XmlCursor* source, XmlCursor* other, uint32_t) {
    if (other == nullptr) return MergeAccept | MergeCreatePath | MergeByName;
    return std::strcmp(source->Name(), other->Name()) == 0 ? MergeAccept | MergeCopy : 0u;
}

uint32_t MirrorByScan(XmlCursor* source, XmlCursor* other, uint32_t) {
    if (other == nullptr) return MergeAccept | MergeCreatePath;
    return std::strcmp(source->Name(), other->Name()) == 0 ? MergeAccept | MergeCopy : 0u;
}

enum Shape { Children, Attributes };

// <r> with n children <c17>value 17</c17>, or <r><e a17="value 17" .../></r>; `reversed` lists
// them from the last.
std::string Document(Shape shape, int n, bool reversed, bool empty) {
    std::string text = shape == Children ? "<r>" : "<r><e";
    for (int i = 0; i < n && !empty; ++i) {
        const std::string k = std::to_string(reversed ? n - 1 - i : i);
        text += shape == Children ? "<c" + k + ">value " + k + "</c" + k + ">" : " a" + k + "=\"value " + k + "\"";
    }
    return text + (shape == Children ? "</r>" : "/></r>");
}

// <c0/><c1/>...: a request that names n children.
std::string Names(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "<c" + std::to_string(i) + "/>";
    return text;
}

// The time of the first size of each benchmark family, for x_first: its latest run, the one
// with the most iterations (Google Benchmark runs a function again until the time suffices).
std::map<std::string, double>& FirstTimes() {
    static std::map<std::string, double> times;
    return times;
}

void Report(benchmark::State& state, const std::string& family, int n, double seconds, int64_t iterations) {
    const double each = seconds / double(iterations);
    if (n == Sizes[0]) FirstTimes()[family] = each;
    const auto first = FirstTimes().find(family);
    state.counters["per_item"] = benchmark::Counter(each / n * 1e9);  // ns
    state.counters["x_first"] = benchmark::Counter(first != FirstTimes().end() ? each / first->second : 0.0);
}

// Times one run (true when it succeeded) as the iteration's time. False, the benchmark skipped
// with `error`, when it failed.
template <typename Run>
bool TimeIteration(benchmark::State& state, double& seconds, const char* error, Run run) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const auto stop = std::chrono::steady_clock::now();
    if (!ok) {
        state.SkipWithError(error);
        return false;
    }
    const double elapsed = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    return true;
}

struct MergeCase {
    std::string family;
    Shape shape;
    int n;
    bool found;  // the destination holds every item already
    MergeVisitor visitor;
    bool get = false;  // StandInSet: a Get instead
};

void MergeWide(benchmark::State& state, MergeCase c) {
    const std::string source = Document(c.shape, c.n, false, false);
    const std::string destination = Document(c.shape, c.n, true, !c.found);
    XmlDocument from;
    if (!from.Parse(source.c_str())) {
        state.SkipWithError("the source does not parse");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        XmlDocument to;
        if (!to.Parse(destination.c_str())) {
            state.SkipWithError("the destination does not parse");
            return;
        }
        XmlCursor s;
        XmlCursor d;
        s.Attach(&from);
        d.Attach(&to);
        if (!TimeIteration(state, seconds, "the merge failed", [&] { return d.Merge(s, nullptr, c.visitor, nullptr, 0); })) {
            return;
        }
    }
    Report(state, c.family, c.n, seconds, int64_t(state.iterations()));
}

// The parse of the destination that holds every item: a linear pass over the same records,
// for what growth the memory of this machine alone brings.
void ParseWide(benchmark::State& state, MergeCase c) {
    const std::string text = Document(c.shape, c.n, true, false);
    double seconds = 0;
    for (auto _ : state) {
        XmlDocument document;
        if (!TimeIteration(state, seconds, "the document does not parse", [&] { return document.Parse(text.c_str()); })) {
            return;
        }
    }
    Report(state, c.family, c.n, seconds, int64_t(state.iterations()));
}

// A Set of n children through the stand-in's entry point, in memory, onto an empty store or
// one that holds them all; or a Get that names all n.
void StandInSet(benchmark::State& state, MergeCase c) {
    const bool get = c.get;
    std::string request = "<device>" + Document(Children, c.n, false, false) + "</device>";
    const std::string stored = "<device>" + Document(Children, c.n, true, false) + "</device>";
    if (get) request = "<device><r>" + Names(c.n) + "</r></device>";
    std::string answer(get ? stored.size() + 64 : 64, '\0');
    double seconds = 0;
    for (auto _ : state) {
        QVTest_Reset();
        QVTest_StopRecording();
        QVHANDLE handle = nullptr;
        QV_Init(KLXQV_CLIENT_CODE, 32);
        uint32_t length = uint32_t(answer.size());
        if (QV_ConnectA(&handle, "QVAPI_00000001", 0) != QV_OK ||
            (c.found && QV_DoActionA(handle, 0, "Set", stored.c_str(), &answer[0], &length, 0, 0, 0) != QV_OK)) {
            state.SkipWithError("the stand-in refused the connect or the first Set");
            return;
        }
        length = uint32_t(answer.size());
        auto call = [&] {
            return QV_DoActionA(handle, 0, get ? "Get" : "Set", request.c_str(), &answer[0], &length, 0, 0, 0) == QV_OK;
        };
        if (!TimeIteration(state, seconds, "the request failed", call)) return;
    }
    QVTest_Reset();
    Report(state, c.family, c.n, seconds, int64_t(state.iterations()));
}

void Add(const std::string& family, void (*run)(benchmark::State&, MergeCase), MergeCase c) {
    c.family = family;
    // No '/' in the name: these rows have no peer, so they stay out of the closing table.
    const std::string name = family + ":" + std::to_string(c.n);
    benchmark::RegisterBenchmark(name.c_str(), run, c)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void RegisterMerge(const std::vector<BenchInput>&) {
    struct Family {
        const char* name;
        Shape shape;
        bool found;
    };
    static const Family families[] = {
        {"MergeChildrenCreated", Children, false},
        {"MergeChildrenFound", Children, true},
        {"MergeAttributesCreated", Attributes, false},
        {"MergeAttributesFound", Attributes, true},
    };
    for (const Family& family : families) {
        for (int n : Sizes) Add(family.name, MergeWide, {"", family.shape, n, family.found, MirrorByName});
    }
    for (int n : ScanSizes) Add("MergeChildrenFoundByScan", MergeWide, {"", Children, n, true, MirrorByScan});
    for (int n : Sizes) Add("ParseChildren", ParseWide, {"", Children, n, true, nullptr});
    for (int n : Sizes) Add("ParseAttributes", ParseWide, {"", Attributes, n, true, nullptr});
    for (bool found : {false, true}) {
        for (int n : Sizes) {
            Add(found ? "StandInSetFound" : "StandInSetCreated", StandInSet, {"", Children, n, found, nullptr});
        }
    }
    for (int n : Sizes) Add("StandInGet", StandInSet, {"", Children, n, true, nullptr, true});
}

const bool registered = AddBenchRegistrar(RegisterMerge);

}  // namespace
