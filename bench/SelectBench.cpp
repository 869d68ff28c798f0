// Path queries against pugixml's select_nodes: the same expression on the same parsed bytes.
// Each document is parsed once, outside the timing; every iteration compiles the expression,
// selects and releases the result, as a caller of SelectAll or select_nodes does.
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"

using namespace klxqv;

namespace {

// The expression run on each input that has one; inputs without are not queried.
struct SelectQuery {
    const char* input;
    const char* expression;
};

const SelectQuery SelectQueries[] = {
    {"freedesktop", "//mime-type"},
    {"iso_639-3", "//iso_639_3_entry[@scope='I']"},
};

struct SelectCase {
    const BenchInput* input;
    const char* expression;
};

void SetThroughput(benchmark::State& state, const BenchInput& input) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.text.size()));
}

void SelectOwn(benchmark::State& state, SelectCase c) {
    XmlDocument document;
    if (!document.Parse(c.input->text.c_str())) {
        state.SkipWithError(document.ParseError());
        return;
    }
    XmlCursor root;
    root.Attach(&document);
    uint32_t count = 0;
    for (auto _ : state) {
        XmlCursor cursor = root;
        NodeList* list = cursor.SelectAll(c.expression);
        if (!list) {
            state.SkipWithError(document.PathError());
            return;
        }
        count = list->Count();
        benchmark::DoNotOptimize(count);
        delete list;
    }
    state.counters["selected"] = double(count);
    SetThroughput(state, *c.input);
}

void SelectPugixml(benchmark::State& state, SelectCase c) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(c.input->text.data(), c.input->text.size());
    if (!parsed) {
        state.SkipWithError(parsed.description());
        return;
    }
    size_t count = 0;
    for (auto _ : state) {
        pugi::xpath_node_set nodes = document.document_element().select_nodes(c.expression);
        count = nodes.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["selected"] = double(count);
    SetThroughput(state, *c.input);
}

void RegisterSelect(const std::vector<BenchInput>& inputs) {
    for (const BenchInput& input : inputs) {
        for (const SelectQuery& query : SelectQueries) {
            if (input.name != query.input) continue;
            SelectCase c{&input, query.expression};
            benchmark::RegisterBenchmark(BenchName("Select", input, BenchOwnLibrary).c_str(), SelectOwn, c)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(BenchName("Select", input, "pugixml").c_str(), SelectPugixml, c)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const bool registered = AddBenchRegistrar(RegisterSelect);

}  // namespace
