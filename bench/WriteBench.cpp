// Writing a parsed document back to text with this library's WriteText and each peer's
// writer, in two forms: indented (each library's usual indented output; this library keeps
// the layout it found, tabs and LF for the generated input) and raw (everything on one line).
// Every tree is parsed once, outside the timed loop, and every writer produces its text into a
// new block each time, as WriteText does: pugixml into a fresh string reserved to the final
// size, RapidXML into a fresh buffer of the final size, libxml2 into the memory it allocates.
// Throughput counts the bytes of the input document, the same for every library; "out_bytes"
// is the size each one produced.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <iterator>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

void SetThroughput(benchmark::State& state, const BenchInput& input, size_t outBytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.text.size()));
    state.counters["out_bytes"] = double(outBytes);
}

void WriteOwn(benchmark::State& state, const BenchInput* input, bool raw) {
    XmlDocument document;
    if (!document.Parse(input->text.c_str())) {
        state.SkipWithError(document.ParseError());
        return;
    }
    if (raw) document.formatFlags = 0;
    uint32_t length = 0;
    for (auto _ : state) {
        char* text = document.WriteText(&length, 0);
        if (!text) {
            state.SkipWithError("WriteText failed");
            return;
        }
        benchmark::DoNotOptimize(text);
    }
    SetThroughput(state, *input, length);
}

// pugixml's writer interface, into a string.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void WritePugixml(benchmark::State& state, const BenchInput* input, bool raw) {
    pugi::xml_document document;
    if (!document.load_buffer(input->text.data(), input->text.size())) {
        state.SkipWithError("load_buffer failed");
        return;
    }
    unsigned flags = raw ? pugi::format_raw : pugi::format_default;
    StringWriter sizing;
    document.save(sizing, "\t", flags, pugi::encoding_utf8);
    size_t length = sizing.text.size();
    for (auto _ : state) {
        StringWriter writer;
        writer.text.reserve(length);
        document.save(writer, "\t", flags, pugi::encoding_utf8);
        benchmark::DoNotOptimize(writer.text.data());
    }
    SetThroughput(state, *input, length);
}

void WriteRapidxml(benchmark::State& state, const BenchInput* input, bool raw) {
    std::vector<char> copy(input->text.c_str(), input->text.c_str() + input->text.size() + 1);
    rapidxml::xml_document<> document;
    try {
        document.parse<0>(copy.data());
    } catch (const rapidxml::parse_error& error) {
        state.SkipWithError(error.what());
        return;
    }
    int flags = raw ? rapidxml::print_no_indenting : 0;
    // Sized once by printing into a string; the timed prints go straight into a buffer.
    std::string measured;
    rapidxml::print(std::back_inserter(measured), document, flags);
    size_t length = measured.size();
    for (auto _ : state) {
        char* buffer = new char[length + 1];
        char* end = rapidxml::print(buffer, document, flags);
        *end = '\0';
        benchmark::DoNotOptimize(buffer);
        delete[] buffer;
    }
    SetThroughput(state, *input, length);
}

void WriteLibxml2(benchmark::State& state, const BenchInput* input, bool raw) {
    xmlDocPtr document = xmlReadMemory(input->text.data(), int(input->text.size()), nullptr, nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document) {
        state.SkipWithError("xmlReadMemory failed");
        return;
    }
    int length = 0;
    for (auto _ : state) {
        xmlChar* text = nullptr;
        xmlDocDumpFormatMemory(document, &text, &length, raw ? 0 : 1);
        benchmark::DoNotOptimize(text);
        xmlFree(text);
    }
    xmlFreeDoc(document);
    SetThroughput(state, *input, size_t(length));
}

void RegisterWrite(const std::vector<BenchInput>& inputs) {
    for (bool raw : {false, true}) {
        const char* operation = raw ? "WriteRaw" : "WriteText";
        for (const BenchInput& input : inputs) {
            const BenchInput* p = &input;
            benchmark::RegisterBenchmark(BenchName(operation, input, BenchOwnLibrary).c_str(), WriteOwn, p, raw)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(BenchName(operation, input, "pugixml").c_str(), WritePugixml, p, raw)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(BenchName(operation, input, "rapidxml").c_str(), WriteRapidxml, p, raw)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(BenchName(operation, input, "libxml2").c_str(), WriteLibxml2, p, raw)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const bool registered = AddBenchRegistrar(RegisterWrite);

}  // namespace
