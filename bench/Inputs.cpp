/*
 * Supplies the documents that the benchmarks run on: two are read from system files and cut down
 * to their root element, two are generated. BenchInputs walks the fixed list of names and hands
 * each wanted one to LoadInput, which picks the file or the generator; what loads is kept in a
 * static list for the rest of the run. The generators append to one string and draw every choice
 * from one seeded Random passed down by reference. The bytes therefore depend on the order of the
 * draws: adding, removing or moving a single draw changes everything generated after it.
 */
#include "bench/Inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A small linear congruential generator: the generated documents are the same on every run.
struct Random {
    uint64_t state;
    uint32_t Next() {
        // Unsigned arithmetic wraps modulo 2^64, which serves as the generator's modulus. The low
        // bits of such a generator repeat after short periods, so only the top 31 bits are handed
        // out.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    // Gives 0 to n - 1; n must not be 0.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const Words[] = {
    "device", "setting", "profile", "network", "policy", "update", "value", "interface", "service",
    "client", "request", "answer", "storage", "memory", "config", "power", "display", "channel",
    "signal", "status", "module", "driver", "sensor", "timer", "buffer", "packet", "route", "secure",
    "access", "account", "backup", "restore", "version", "release", "feature", "license", "region",
    "the", "a", "of", "and", "to", "in", "is", "for", "on", "with", "as", "by", "at", "from",
};
const size_t WordCount = sizeof Words / sizeof Words[0];

// The five predefined entities, written into texts and values now and then.
const char* const Entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

// Words up to `bytes` bytes; with `entityOneIn` > 0 an entity follows about one word in that many.
void AppendWords(std::string& out, Random& random, size_t bytes, uint32_t entityOneIn) {
    // The length counts from here, since `out` already holds the document so far. The test comes
    // before each word, so the last one may run past the limit: with `bytes` 12, "device" (6) is
    // followed by " network", which makes 14.
    size_t start = out.size();
    while (out.size() - start < bytes) {
        if (out.size() != start) out += ' ';
        out += Words[random.Below(WordCount)];
        // The test for 0 comes first: it keeps Below from dividing by zero, and no number is drawn
        // when entities are off.
        if (entityOneIn && random.Below(entityOneIn) == 0) {
            out += ' ';
            out += Entities[random.Below(5)];
        }
    }
}

void AppendIndent(std::string& out, int level) {
    out += '\n';
    out.append(size_t(level), '\t');
}

void AppendNumber(std::string& out, uint32_t n) {
    // Room enough: the largest 32-bit value has ten digits, plus the terminating NUL.
    char number[16];
    std::snprintf(number, sizeof number, "%u", n);
    out += number;
}

// name="value" (or with apostrophes, one in four), the value from `fill`.
template <class Fill>
void AppendAttribute(std::string& out, Random& random, const char* name, Fill fill) {
    // Either quote is possible because no `fill` writes a bare quote; the words have none and the
    // entities are escaped. The quote is drawn before whatever `fill` draws.
    char quote = random.Below(4) == 0 ? '\'' : '"';
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    fill();
    out += quote;
}

// ---- Attribute-heavy ----

const char* const DeviceAttributes[] = {"serial", "model", "vendor", "firmware", "status", "address",
                                        "owner", "location", "note", "updated"};

void AppendPort(std::string& out, Random& random, uint32_t n, int level) {
    AppendIndent(out, level);
    out += "<port";
    AppendAttribute(out, random, "n", [&] { AppendNumber(out, n); });
    AppendAttribute(out, random, "speed", [&] { out += random.Below(2) ? "1000" : "10000"; });
    AppendAttribute(out, random, "state", [&] { out += random.Below(5) ? "up" : "down"; });
    if (random.Below(2)) AppendAttribute(out, random, "vlan", [&] { AppendNumber(out, random.Below(4096)); });
    out += "/>";
}

void AppendDevice(std::string& out, Random& random, uint32_t id, int level) {
    AppendIndent(out, level);
    out += "<device";
    AppendAttribute(out, random, "id", [&] {
        out += 'd';
        AppendNumber(out, id);
    });
    // Three to ten attributes; values of 1 to 40 bytes, an entity in about one value in eight.
    uint32_t count = 2 + random.Below(9);
    // `count` is 2 to 10, so `i` stays within the ten names. Taking them in list order also keeps
    // each name unique within the element, as well-formed XML demands.
    for (uint32_t i = 0; i < count; ++i) {
        AppendAttribute(out, random, DeviceAttributes[i], [&] {
            // 0 gives several words with entities, 1 to 3 a single word, 4 to 7 a number below
            // 100000.
            uint32_t r = random.Below(8);
            if (r == 0) AppendWords(out, random, 1 + random.Below(40), 3);
            else if (r < 4) out += Words[random.Below(WordCount)];
            else AppendNumber(out, random.Next() % 100000);
        });
    }
    // Shape of the content: 0 to 3 an empty element, 4 a short text, 5 to 7 ports, with 7 adding a
    // deep chain after the ports.
    uint32_t kind = random.Below(8);
    if (kind < 4) {
        out += "/>";
        return;
    }
    out += '>';
    if (kind == 4) {
        // A short text now and then.
        AppendWords(out, random, 8 + random.Below(24), 8);
        out += "</device>";
        return;
    }
    uint32_t ports = 1 + random.Below(8);
    for (uint32_t p = 0; p < ports; ++p) AppendPort(out, random, p + 1, level + 1);
    if (kind == 7) {
        // A deep chain: configuration nested down to 40 levels below the device.
        int depth = 5 + int(random.Below(36));
        for (int d = 0; d < depth; ++d) {
            AppendIndent(out, level + 1 + d);
            out += "<config";
            AppendAttribute(out, random, "n", [&] { AppendNumber(out, uint32_t(d)); });
            AppendAttribute(out, random, "mode", [&] { out += Words[random.Below(WordCount)]; });
            out += '>';
        }
        AppendWords(out, random, 20, 4);
        // Closes the chain from the inside out. The innermost end tag follows its text directly;
        // each outer one gets its own line, at the indent of its start tag.
        for (int d = depth - 1; d >= 0; --d) {
            if (d != depth - 1) AppendIndent(out, level + 1 + d);
            out += "</config>";
        }
    }
    AppendIndent(out, level);
    out += "</device>";
}

// ---- Text-heavy ----

void AppendParagraph(std::string& out, Random& random, int level) {
    AppendIndent(out, level);
    // One draw decides both name and attribute: 0 a note, 1 a para with a role, the other fourteen
    // a plain para.
    uint32_t r = random.Below(16);
    const char* name = r == 0 ? "note" : "para";
    out += '<';
    out += name;
    if (r == 1) AppendAttribute(out, random, "role", [&] { out += "summary"; });
    out += '>';
    // 100 to 1,500 bytes, one paragraph in eight 2 to 8 KB; an entity in about one word in 40.
    size_t bytes = random.Below(8) == 0 ? 2000 + random.Below(6000) : 100 + random.Below(1400);
    // The text is written in two halves so that a CDATA section, or else a single space, can stand
    // in the middle.
    AppendWords(out, random, bytes / 2, 40);
    if (random.Below(6) == 0) out += " <![CDATA[if (a < b && c > d) { emit(\"<tag>\"); }]]> ";
    else out += ' ';
    AppendWords(out, random, bytes / 2, 40);
    out += "</";
    out += name;
    out += '>';
}

void AppendBook(std::string& out, Random& random, uint32_t id, int level) {
    AppendIndent(out, level);
    out += "<book";
    AppendAttribute(out, random, "id", [&] {
        out += 'b';
        AppendNumber(out, id);
    });
    AppendAttribute(out, random, "lang", [&] { out += random.Below(3) ? "en" : "de"; });
    out += '>';
    AppendIndent(out, level + 1);
    out += "<title>";
    AppendWords(out, random, 20 + random.Below(40), 20);
    out += "</title>";
    uint32_t chapters = 2 + random.Below(6);
    for (uint32_t c = 0; c < chapters; ++c) {
        AppendIndent(out, level + 1);
        out += "<chapter";
        AppendAttribute(out, random, "n", [&] { AppendNumber(out, c + 1); });
        out += '>';
        AppendIndent(out, level + 2);
        out += "<heading>";
        AppendWords(out, random, 10 + random.Below(30), 0);
        out += "</heading>";
        uint32_t paragraphs = 2 + random.Below(10);
        for (uint32_t p = 0; p < paragraphs; ++p) AppendParagraph(out, random, level + 2);
        AppendIndent(out, level + 1);
        out += "</chapter>";
    }
    AppendIndent(out, level);
    out += "</book>";
}

// Skips from p (on a '<') past one piece of markup before the root: a comment, a processing
// instruction or a declaration such as a DOCTYPE, whose bracketed internal subset may hold
// further comments, quoted strings and declarations. Returns the position after it, or null.
const char* SkipProlog(const char* p) {
    // Tested before the general scan below, because a comment may hold quotes, brackets and '>'
    // that mean nothing there.
    if (std::strncmp(p, "<!--", 4) == 0) {
        const char* close = std::strstr(p + 4, "-->");
        return close ? close + 3 : nullptr;
    }
    if (p[1] == '?') {
        const char* close = std::strstr(p + 2, "?>");
        return close ? close + 2 : nullptr;
    }
    // Counts open brackets, so that a '>' inside the internal subset does not end the declaration.
    // In <!DOCTYPE r [<!ENTITY a "x>y">]> the quoted '>' is jumped over, the one closing ENTITY is
    // met at depth 1, and the last one, at depth 0, ends the scan.
    int depth = 0;
    for (++p; *p; ++p) {
        if (*p == '"' || *p == '\'') {
            const char* close = std::strchr(p + 1, *p);
            if (!close) return nullptr;
            // Rests on the closing quote; the loop's own step moves past it.
            p = close;
        } else if (*p == '<' && std::strncmp(p, "<!--", 4) == 0) {
            const char* close = std::strstr(p + 4, "-->");
            if (!close) return nullptr;
            // Likewise the '>' of "-->": with close + 3 the loop would skip the character after
            // the comment.
            p = close + 2;
        } else if (*p == '[') {
            ++depth;
        } else if (*p == ']') {
            --depth;
        } else if (*p == '>' && depth <= 0) {
            return p + 1;
        }
    }
    return nullptr;
}

bool ReadFile(const char* path, std::string& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
    // A read error ends the loop just as the end of the file does, so the two are told apart here,
    // while the file is still open. On false, `out` may hold part of the file.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

const struct {
    const char* name;
    const char* path;
} SystemFiles[] = {
    {"freedesktop", "/usr/share/mime/packages/freedesktop.org.xml"},
    {"iso_639-3", "/usr/share/xml/iso-codes/iso_639-3.xml"},
};

const size_t GeneratedBytes = size_t(30) << 20;

// The input of that name, or false when it cannot be had.
bool LoadInput(const std::string& name, BenchInput& input) {
    input.name = name;
    // A system file's name is settled inside this loop, whether it loads or not; other names fall
    // through to the generators.
    for (const auto& file : SystemFiles) {
        if (name != file.name) continue;
        std::string text;
        if (!ReadFile(file.path, text)) {
            std::fprintf(stderr, "bench: %s not found, input '%s' left out\n", file.path, file.name);
            return false;
        }
        input.text = FromRootElement(text);
        if (input.text.empty()) std::fprintf(stderr, "bench: no root element in %s, input '%s' left out\n", file.path, file.name);
        return !input.text.empty();
    }
    if (name == "attributes") input.text = GenerateAttributeDocument(GeneratedBytes);
    else if (name == "texts") input.text = GenerateTextDocument(GeneratedBytes);
    else std::fprintf(stderr, "bench: no input named '%s'\n", name.c_str());
    // An unknown name leaves the text empty and so counts as a failure too.
    return !input.text.empty();
}

}  // namespace

const std::vector<std::string>& BenchInputNames() {
    // These must match the names in SystemFiles and those LoadInput compares with.
    static const std::vector<std::string> names = {"freedesktop", "iso_639-3", "attributes", "texts"};
    return names;
}

std::string FromRootElement(const std::string& text) {
    const char* p = text.c_str();
    while ((p = std::strchr(p, '<')) != nullptr) {
        // The first '<' not followed by '!' or '?' is taken as the root's start tag. The copy is
        // made from a C string, so it would end at a NUL byte in the text.
        if (p[1] != '!' && p[1] != '?') return std::string(p);
        p = SkipProlog(p);
        if (!p) break;
    }
    return std::string();
}

std::string GenerateAttributeDocument(size_t targetBytes) {
    // A local generator with a fixed seed, so earlier calls have no influence on the bytes.
    Random random{20261222};
    std::string out;
    // Reserves beyond the target because the rack being written when it is reached is still
    // finished; the string can grow further if need be.
    out.reserve(targetBytes + 65536);
    out += "<inventory generator=\"bench\" version=\"3\">";
    uint32_t site = 0, device = 0;
    while (out.size() < targetBytes) {
        AppendIndent(out, 1);
        out += "<site";
        // AppendAttribute calls the lambda exactly once, so `site` advances by one per site.
        AppendAttribute(out, random, "id", [&] { AppendNumber(out, site++); });
        AppendAttribute(out, random, "name", [&] { AppendWords(out, random, 12, 4); });
        out += '>';
        uint32_t racks = 2 + random.Below(6);
        // The size is checked again for each rack, so the last site may get fewer racks than
        // drawn, but its end tag is still written.
        for (uint32_t r = 0; r < racks && out.size() < targetBytes; ++r) {
            AppendIndent(out, 2);
            out += "<rack";
            AppendAttribute(out, random, "n", [&] { AppendNumber(out, r + 1); });
            out += '>';
            uint32_t devices = 5 + random.Below(30);
            // `device` is not reset per rack or site, which keeps device ids unique across the
            // document.
            for (uint32_t d = 0; d < devices; ++d) AppendDevice(out, random, device++, 3);
            AppendIndent(out, 2);
            out += "</rack>";
        }
        AppendIndent(out, 1);
        out += "</site>";
    }
    out += "\n</inventory>";
    return out;
}

std::string GenerateTextDocument(size_t targetBytes) {
    Random random{20261223};
    std::string out;
    // The size is checked between books only, so the result exceeds the target by up to one whole
    // book.
    out.reserve(targetBytes + 65536);
    out += "<library generator=\"bench\">";
    uint32_t id = 0;
    while (out.size() < targetBytes) AppendBook(out, random, id++, 1);
    out += "\n</library>";
    return out;
}

const std::vector<BenchInput>& BenchInputs(const std::string& only) {
    // Initialised once, so `only` counts on the first call and is ignored afterwards. The list
    // must not change later: main registers benchmarks with pointers to its elements.
    static std::vector<BenchInput> inputs = [&only] {
        std::vector<BenchInput> list;
        for (const std::string& name : BenchInputNames()) {
            // An `only` that matches no name yields an empty list.
            if (!only.empty() && name != only) continue;
            BenchInput input;
            if (LoadInput(name, input)) list.push_back(std::move(input));
        }
        return list;
    }();
    return inputs;
}
