// Writing a parsed document back to text with this library's WriteText and each peer's writer,
// in two forms: indented ("Write": each library's usual indented output; this library keeps the
// layout it found, tabs and LF for every input here) and raw ("WriteRaw": everything on one
// line). Every tree is parsed outside the timing, and every writer produces its text into a new
// block each time, as WriteText does: pugixml into a fresh string reserved to the final size,
// RapidXML into a fresh buffer of the final size, libxml2 into the memory it allocates. The
// final sizes of the peers are measured in Prepare, or handed in by the regimes, whose first
// call must be the first write of its process.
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

class WriteOwn : public BenchSubject {
public:
    explicit WriteOwn(bool raw) : raw_(raw) {}
    bool Prepare(const char* text, size_t size, size_t, std::string& error) override {
        if (!document_.Parse(text, size)) {
            error = document_.ParseError();
            return false;
        }
        if (raw_) document_.formatFlags = 0;
        return true;
    }
    bool Call() override {
        char* text = document_.WriteText(&length_, 0);
        benchmark::DoNotOptimize(text);
        return text != nullptr;
    }
    size_t OutputBytes() const override { return length_; }

private:
    bool raw_;
    XmlDocument document_;
    uint32_t length_ = 0;
};

// pugixml's writer interface, into a string.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

struct CountingWriter : pugi::xml_writer {
    size_t bytes = 0;
    void write(const void*, size_t size) override { bytes += size; }
};

class WritePugixml : public BenchSubject {
public:
    explicit WritePugixml(bool raw) : flags_(raw ? pugi::format_raw : pugi::format_default) {}
    bool Prepare(const char* text, size_t size, size_t outputSize, std::string& error) override {
        pugi::xml_parse_result result = document_.load_buffer(text, size);
        if (!result) {
            error = result.description();
            return false;
        }
        length_ = outputSize;
        if (length_ == 0) {
            CountingWriter counting;
            document_.save(counting, "\t", flags_, pugi::encoding_utf8);
            length_ = counting.bytes;
        }
        return true;
    }
    bool Call() override {
        StringWriter writer;
        writer.text.reserve(length_);
        document_.save(writer, "\t", flags_, pugi::encoding_utf8);
        benchmark::DoNotOptimize(writer.text.data());
        return writer.text.size() == length_;
    }
    size_t OutputBytes() const override { return length_; }

private:
    unsigned flags_;
    pugi::xml_document document_;
    size_t length_ = 0;
};

// An output iterator that only counts what RapidXML's printer writes through it.
struct CountingIterator {
    size_t* bytes;
    CountingIterator& operator*() { return *this; }
    CountingIterator& operator++() {
        ++*bytes;
        return *this;
    }
    CountingIterator operator++(int) {
        ++*bytes;
        return *this;
    }
    CountingIterator& operator=(char) { return *this; }
};

class WriteRapidxml : public BenchSubject {
public:
    explicit WriteRapidxml(bool raw) : flags_(raw ? rapidxml::print_no_indenting : 0) {}
    bool Prepare(const char* text, size_t size, size_t outputSize, std::string& error) override {
        copy_.assign(text, text + size + 1);
        try {
            document_.parse<0>(copy_.data());
        } catch (const rapidxml::parse_error& e) {
            error = e.what();
            return false;
        }
        length_ = outputSize;
        if (length_ == 0) rapidxml::print(CountingIterator{&length_}, document_, flags_);
        return true;
    }
    bool Call() override {
        std::unique_ptr<char[]> buffer(new char[length_ + 1]);
        char* end = rapidxml::print(buffer.get(), document_, flags_);
        *end = '\0';
        benchmark::DoNotOptimize(buffer.get());
        return size_t(end - buffer.get()) == length_;
    }
    size_t OutputBytes() const override { return length_; }

private:
    int flags_;
    std::vector<char> copy_;
    rapidxml::xml_document<> document_;
    size_t length_ = 0;
};

class WriteLibxml2 : public BenchSubject {
public:
    explicit WriteLibxml2(bool raw) : raw_(raw) {}
    ~WriteLibxml2() override {
        if (document_) xmlFreeDoc(document_);
    }
    bool Prepare(const char* text, size_t size, size_t, std::string& error) override {
        document_ = xmlReadMemory(text, int(size), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!document_) error = "xmlReadMemory failed";
        return document_ != nullptr;
    }
    bool Call() override {
        xmlChar* text = nullptr;
        int length = 0;
        xmlDocDumpFormatMemory(document_, &text, &length, raw_ ? 0 : 1);
        benchmark::DoNotOptimize(text);
        xmlFree(text);
        length_ = size_t(length);
        return text != nullptr;
    }
    size_t OutputBytes() const override { return length_; }

private:
    bool raw_;
    xmlDocPtr document_ = nullptr;
    size_t length_ = 0;
};

template <class Subject, bool Raw>
std::unique_ptr<BenchSubject> Make() {
    return std::unique_ptr<BenchSubject>(new Subject(Raw));
}

const bool registered = AddBenchSubject({"Write", BenchOwnLibrary, true, Make<WriteOwn, false>}) &&
                        AddBenchSubject({"Write", "pugixml", true, Make<WritePugixml, false>}) &&
                        AddBenchSubject({"Write", "rapidxml", true, Make<WriteRapidxml, false>}) &&
                        AddBenchSubject({"Write", "libxml2", false, Make<WriteLibxml2, false>}) &&
                        AddBenchSubject({"WriteRaw", BenchOwnLibrary, false, Make<WriteOwn, true>}) &&
                        AddBenchSubject({"WriteRaw", "pugixml", false, Make<WritePugixml, true>}) &&
                        AddBenchSubject({"WriteRaw", "rapidxml", false, Make<WriteRapidxml, true>}) &&
                        AddBenchSubject({"WriteRaw", "libxml2", false, Make<WriteLibxml2, true>});

}  // namespace
