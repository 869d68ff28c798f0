// Parsing the same bytes with this library's Parse and with each peer's usual entry point, each
// call from the input's bytes to a tree that is released again: Parse(text, length) and
// pugixml's load_buffer are given the bytes and their size and copy them themselves, RapidXML parses in place and gets
// a fresh copy each time (made inside the timing, in a new block), libxml2 builds and frees its
// tree.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>

#include "bench/BenchSupport.h"
#include "xml/XmlDocument.h"

using namespace klxqv;

namespace {

class ParseSubject : public BenchSubject {
public:
    bool Prepare(const char* text, size_t size, size_t, std::string&) override {
        text_ = text;
        size_ = size;
        return true;
    }

protected:
    const char* text_ = nullptr;
    size_t size_ = 0;
};

class ParseOwn : public ParseSubject {
public:
    bool Call() override {
        XmlDocument document;
        bool ok = document.Parse(text_, size_);
        benchmark::DoNotOptimize(document.root);
        return ok;
    }
};

class ParsePugixml : public ParseSubject {
public:
    bool Call() override {
        pugi::xml_document document;
        bool ok = bool(document.load_buffer(text_, size_));
        benchmark::DoNotOptimize(document.first_child());
        return ok;
    }
};

class ParseRapidxml : public ParseSubject {
public:
    bool Call() override {
        std::unique_ptr<char[]> copy(new char[size_ + 1]);
        std::memcpy(copy.get(), text_, size_ + 1);
        rapidxml::xml_document<> document;
        try {
            document.parse<0>(copy.get());
        } catch (const rapidxml::parse_error&) {
            return false;
        }
        benchmark::DoNotOptimize(document.first_node());
        return true;
    }
};

class ParseLibxml2 : public ParseSubject {
public:
    bool Call() override {
        xmlDocPtr document = xmlReadMemory(text_, int(size_), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!document) return false;
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
        return true;
    }
};

template <class Subject>
std::unique_ptr<BenchSubject> Make() {
    return std::unique_ptr<BenchSubject>(new Subject);
}

const bool registered = AddBenchSubject({"Parse", BenchOwnLibrary, true, Make<ParseOwn>}) &&
                        AddBenchSubject({"Parse", "pugixml", true, Make<ParsePugixml>}) &&
                        AddBenchSubject({"Parse", "rapidxml", true, Make<ParseRapidxml>}) &&
                        AddBenchSubject({"Parse", "libxml2", false, Make<ParseLibxml2>});

}  // namespace
