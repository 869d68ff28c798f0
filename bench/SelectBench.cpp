// Path queries against pugixml's select_nodes: the same query on the same parsed bytes, from the
// same context elements. Each document is parsed once and the contexts are selected once,
// outside the timing; every iteration runs the query from each context, compiling it, selecting
// and releasing the result, as a caller of SelectAll or select_nodes does. Besides MB/s of the
// document (which the summary compares), each row reports the time per call ("per_call") and
// the number of elements selected by one iteration ("selected"), which must agree.
//
// Rows: the real files' rows of everyday queries; chains of "//x" steps on a complete binary
// tree and of "//a" on a 40-deep chain, whose cost grows with the number of steps; a tiny
// document, where only the fixed cost of a query counts.
#include <pugixml.hpp>

#include <deque>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"

using namespace klxqv;

namespace {

// One row: the query, and the contexts it runs from. The library's own dialect and XPath 1.0
// differ in where a query starts (a path that begins with "/" starts at the root element's
// children here, at the document node in XPath), so each row names both forms.
struct SelectQuery {
    const char* label;          // the row's name
    const char* input;          // the input it runs on
    const char* contexts;       // selects the contexts from the root element; null: the root itself
    const char* pugiContexts;   // the same for pugixml
    bool firstContextOnly;      // only the first of the contexts
    const char* expression;
    const char* pugiExpression;
};

// Synthetic inputs of the step-chain and fixed-cost rows.
std::string BinaryTree(int levels) {
    // A complete binary tree of x elements, 2^levels - 1 of them.
    std::string out;
    auto add = [&out](int level, auto& self) -> void {
        if (level == 0) return;
        out += "<x>";
        self(level - 1, self);
        self(level - 1, self);
        out += "</x>";
    };
    add(levels, add);
    return out;
}

std::string Chain(int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out += "<a>";
    for (int i = 0; i < length; ++i) out += "</a>";
    return out;
}

std::string Repeat(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const std::vector<BenchInput>& SyntheticInputs() {
    static const std::vector<BenchInput> inputs = {
        {"tree16383", BinaryTree(14)},
        {"chain40", Chain(40)},
        {"tiny", "<r><a/></r>"},
    };
    return inputs;
}

// The expressions of the chain rows live as long as the benchmarks.
const char* Keep(const std::string& text) {
    // A deque: its strings never move once kept.
    static std::deque<std::string>* kept = new std::deque<std::string>();
    kept->push_back(text);
    return kept->back().c_str();
}

std::vector<SelectQuery> SelectQueries() {
    std::vector<SelectQuery> rows = {
        {"descendant", "freedesktop", nullptr, nullptr, false, "//mime-type", "//mime-type"},
        {"descendant-predicate", "iso_639-3", nullptr, nullptr, false, "//iso_639_3_entry[@scope='I']",
         "//iso_639_3_entry[@scope='I']"},
        {"children", "iso_639-3", nullptr, nullptr, false, "/iso_639_3_entry", "iso_639_3_entry"},
        {"wildcard", "iso_639-3", nullptr, nullptr, false, "*", "*"},
        {"following-first", "iso_639-3", "iso_639_3_entry", "iso_639_3_entry", true,
         "following-sibling::iso_639_3_entry", "following-sibling::iso_639_3_entry"},
        {"descendant-pair", "iso_639-3", nullptr, nullptr, false, "//iso_639_3_entries//iso_639_3_entry",
         "//iso_639_3_entries//iso_639_3_entry"},
        {"following-each", "freedesktop", "//mime-type", "//mime-type", false, "following-sibling::mime-type",
         "following-sibling::mime-type"},
        {"ancestor-each", "freedesktop", "//match", "//match", false, "ancestor::mime-type", "ancestor::mime-type"},
        {"descendant-pair", "freedesktop", nullptr, nullptr, false, "//mime-type//match", "//mime-type//match"},
    };
    for (int k = 1; k <= 8; ++k) {
        const char* expression = Keep(Repeat("//x", k));
        rows.push_back({Keep("x-chain-" + std::to_string(k)), "tree16383", nullptr, nullptr, false, expression,
                        expression});
    }
    const char* chain = Keep(Repeat("//a", 40));
    rows.push_back({"a-chain-40", "chain40", nullptr, nullptr, false, chain, chain});
    rows.push_back({"fixed-hit", "tiny", nullptr, nullptr, false, "a", "a"});
    rows.push_back({"fixed-miss", "tiny", nullptr, nullptr, false, "b", "b"});
    return rows;
}

struct SelectCase {
    const BenchInput* input;
    SelectQuery query;
};

void SetCounters(benchmark::State& state, const BenchInput& input, size_t calls, size_t selected) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.text.size()));
    state.counters["per_call"] =
        benchmark::Counter(double(state.iterations()) * double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["selected"] = double(selected);
}

void SelectOwn(benchmark::State& state, SelectCase c) {
    XmlDocument document;
    if (!document.Parse(c.input->text.c_str())) {
        state.SkipWithError(document.ParseError());
        return;
    }
    XmlCursor root;
    root.Attach(&document);
    std::vector<XmlCursor> contexts;
    if (c.query.contexts) {
        XmlCursor from = root;
        NodeList* list = from.SelectAll(c.query.contexts);
        XmlCursor entry;
        while (list && list->Take(entry)) contexts.push_back(entry);
        delete list;
        if (c.query.firstContextOnly && !contexts.empty()) contexts.resize(1);
    } else {
        contexts.push_back(root);
    }
    size_t selected = 0;
    for (auto _ : state) {
        selected = 0;
        for (const XmlCursor& context : contexts) {
            XmlCursor cursor = context;
            NodeList* list = cursor.SelectAll(c.query.expression);
            if (!list) {
                state.SkipWithError(document.PathError());
                return;
            }
            selected += list->Count();
            delete list;
        }
        benchmark::DoNotOptimize(selected);
    }
    SetCounters(state, *c.input, contexts.size(), selected);
}

void SelectPugixml(benchmark::State& state, SelectCase c) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(c.input->text.data(), c.input->text.size());
    if (!parsed) {
        state.SkipWithError(parsed.description());
        return;
    }
    pugi::xml_node root = document.document_element();
    std::vector<pugi::xml_node> contexts;
    if (c.query.pugiContexts) {
        for (const pugi::xpath_node& node : root.select_nodes(c.query.pugiContexts)) contexts.push_back(node.node());
        if (c.query.firstContextOnly && !contexts.empty()) contexts.resize(1);
    } else {
        contexts.push_back(root);
    }
    size_t selected = 0;
    for (auto _ : state) {
        selected = 0;
        for (const pugi::xml_node& context : contexts) {
            pugi::xpath_node_set nodes = context.select_nodes(c.query.pugiExpression);
            selected += nodes.size();
        }
        benchmark::DoNotOptimize(selected);
    }
    SetCounters(state, *c.input, contexts.size(), selected);
}

void RegisterSelect(const std::vector<BenchInput>& inputs) {
    static const std::vector<SelectQuery> queries = SelectQueries();
    std::vector<const BenchInput*> all;
    for (const BenchInput& input : inputs) all.push_back(&input);
    for (const BenchInput& input : SyntheticInputs()) all.push_back(&input);
    for (const SelectQuery& query : queries) {
        for (const BenchInput* input : all) {
            if (input->name != query.input) continue;
            SelectCase c{input, query};
            std::string operation = std::string("Select ") + query.label;
            benchmark::RegisterBenchmark(BenchName(operation.c_str(), *input, BenchOwnLibrary).c_str(), SelectOwn, c)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(BenchName(operation.c_str(), *input, "pugixml").c_str(), SelectPugixml, c)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

const bool registered = AddBenchRegistrar(RegisterSelect);

}  // namespace
