// The request path: KLXQVGetA and KLXQVGetW with the sample Get request (301 bytes: the
// declaration, a comment, four elements) against the stand-in's in-memory store, which the
// sample Set request has filled. Each call checks the request, forwards it and converts the
// answer (the W form); answer buffers of 1 KiB and 1 MiB (bytes for A, UTF-16 units for W).
// The rows name no peer: the summary gives the time per call and each form's ratio to the A form.
#include <string>
#include <vector>

#include "api/KLXQVApi.h"
#include "bench/BenchSupport.h"

namespace {

const char SetRequest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- A Set request: the settings to store. Missing elements are created, texts and attributes\n"
    "     of existing ones replaced. -->\n"
    "<device>\n\t<network mode=\"dhcp\">\n\t\t<hostname>lab-printer-07</hostname>\n\t\t<port>8443</port>\n"
    "\t</network>\n\t<display brightness=\"70\">on</display>\n</device>\n";

const char GetRequest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- A Get request: names the stored elements to answer with. An element without children asks\n"
    "     for everything stored below it; here, the network's hostname only, and the whole display. -->\n"
    "<device>\n\t<network>\n\t\t<hostname/>\n\t</network>\n\t<display/>\n</device>\n";

bool FillStore() {
    static const bool filled = [] {
        std::vector<char> answer(1024);
        uint32_t length = uint32_t(answer.size());
        return KLXQVSetA(SetRequest, answer.data(), &length, 0) == KLXQV_OK;
    }();
    return filled;
}

void GetA(benchmark::State& state, uint32_t size) {
    if (!FillStore()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    std::vector<char> answer(size);
    for (auto _ : state) {
        uint32_t length = size;
        uint32_t status = KLXQVGetA(GetRequest, answer.data(), &length, 0);
        if (status != KLXQV_OK) {
            state.SkipWithError("KLXQVGetA failed");
            break;
        }
        benchmark::DoNotOptimize(answer.data());
    }
}

void GetW(benchmark::State& state, uint32_t size) {
    if (!FillStore()) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    std::vector<KLXQVWideChar> request(GetRequest, GetRequest + sizeof GetRequest);  // ASCII: one unit a byte
    std::vector<KLXQVWideChar> answer(size);
    for (auto _ : state) {
        uint32_t length = size;
        uint32_t status = KLXQVGetW(request.data(), answer.data(), &length, 0);
        if (status != KLXQV_OK) {
            state.SkipWithError("KLXQVGetW failed");
            break;
        }
        benchmark::DoNotOptimize(answer.data());
    }
}

void RegisterRequests(const std::vector<BenchInput>&) {
    for (uint32_t size : {uint32_t(1) << 10, uint32_t(1) << 20}) {
        std::string row = std::string("Request/get-") + (size == 1024 ? "1KiB" : "1MiB");
        benchmark::RegisterBenchmark((row + "/KLXQVGetA").c_str(), GetA, size)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((row + "/KLXQVGetW").c_str(), GetW, size)->Unit(benchmark::kMicrosecond);
    }
}

const bool registered = AddBenchRegistrar(RegisterRequests);

}  // namespace
