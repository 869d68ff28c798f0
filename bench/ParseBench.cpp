// Parsing the same bytes with this library's Parse and with each peer's usual entry point.
// Every parser starts from the bytes of the input and keeps no state between iterations other
// than the memory a document reuses: Parse and pugixml's load_buffer copy the text themselves,
// RapidXML parses in place and is given a fresh copy each time, libxml2 builds and frees its tree.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>
#include <vector>

#include "bench/BenchSupport.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

void SetThroughput(benchmark::State& state, const BenchInput& input) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.text.size()));
}

void ParseOwn(benchmark::State& state, const BenchInput* input) {
    XmlDocument document;
    for (auto _ : state) {
        if (!document.Parse(input->text.c_str())) {
            state.SkipWithError(document.ParseError());
            return;
        }
        benchmark::DoNotOptimize(document.root);
    }
    SetThroughput(state, *input);
}

void ParsePugixml(benchmark::State& state, const BenchInput* input) {
    pugi::xml_document document;
    for (auto _ : state) {
        pugi::xml_parse_result result = document.load_buffer(input->text.data(), input->text.size());
        if (!result) {
            state.SkipWithError(result.description());
            return;
        }
        benchmark::DoNotOptimize(document.first_child());
    }
    SetThroughput(state, *input);
}

void ParseRapidxml(benchmark::State& state, const BenchInput* input) {
    std::vector<char> copy(input->text.size() + 1);
    rapidxml::xml_document<> document;
    for (auto _ : state) {
        std::memcpy(copy.data(), input->text.c_str(), copy.size());
        document.clear();
        try {
            document.parse<0>(copy.data());
        } catch (const rapidxml::parse_error& error) {
            state.SkipWithError(error.what());
            return;
        }
        benchmark::DoNotOptimize(document.first_node());
    }
    SetThroughput(state, *input);
}

void ParseLibxml2(benchmark::State& state, const BenchInput* input) {
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(input->text.data(), int(input->text.size()), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!document) {
            state.SkipWithError("xmlReadMemory failed");
            return;
        }
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    }
    SetThroughput(state, *input);
}

void RegisterParse(const std::vector<BenchInput>& inputs) {
    for (const BenchInput& input : inputs) {
        const BenchInput* p = &input;
        benchmark::RegisterBenchmark(BenchName("Parse", input, BenchOwnLibrary).c_str(), ParseOwn, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchName("Parse", input, "pugixml").c_str(), ParsePugixml, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchName("Parse", input, "rapidxml").c_str(), ParseRapidxml, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchName("Parse", input, "libxml2").c_str(), ParseLibxml2, p)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = AddBenchRegistrar(RegisterParse);

}  // namespace
