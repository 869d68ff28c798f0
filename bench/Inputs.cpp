#include "bench/Inputs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A small linear congruential generator: the generated document is the same on every run.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const Words[] = {
    "device", "setting", "profile", "network", "policy", "update", "value", "interface", "service",
    "client", "request", "answer", "storage", "memory", "config", "power", "display", "channel",
    "signal", "status", "module", "driver", "sensor", "timer", "buffer", "packet", "route", "secure",
    "access", "account", "backup", "restore", "version", "release", "feature", "license", "region",
};
const size_t WordCount = sizeof Words / sizeof Words[0];

// The five predefined entities, written into texts and values now and then.
const char* const Entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};

void AppendWords(std::string& out, Random& random, size_t bytes, bool withEntities) {
    size_t start = out.size();
    while (out.size() - start < bytes) {
        if (out.size() != start) out += ' ';
        out += Words[random.Below(WordCount)];
        if (withEntities && random.Below(16) == 0) {
            out += ' ';
            out += Entities[random.Below(5)];
        }
    }
}

void AppendIndent(std::string& out, int level) {
    out += '\n';
    out.append(size_t(level), '\t');
}

void AppendItem(std::string& out, Random& random, uint32_t id, int level) {
    char number[32];
    AppendIndent(out, level);
    std::snprintf(number, sizeof number, "%u", id);
    out += "<item id=\"i";
    out += number;
    out += "\" name=\"";
    AppendWords(out, random, 12, false);
    out += "\" note='";
    AppendWords(out, random, 24, true);
    out += "' enabled=\"";
    out += random.Below(2) ? "true" : "false";
    out += "\">";

    AppendIndent(out, level + 1);
    out += "<title>";
    AppendWords(out, random, 20 + random.Below(40), true);
    out += "</title>";

    // Long texts: a few hundred bytes, now and then several kilobytes.
    AppendIndent(out, level + 1);
    out += "<description>";
    AppendWords(out, random, random.Below(8) == 0 ? 2000 + random.Below(6000) : 100 + random.Below(500), true);
    out += "</description>";

    if (random.Below(3) == 0) {
        AppendIndent(out, level + 1);
        out += "<script>run <![CDATA[if (a < b && c > d) { emit(\"<tag>\"); }]]> then ";
        AppendWords(out, random, 30, true);
        out += "</script>";
    }

    // Wide: a list of small empty elements with attributes.
    AppendIndent(out, level + 1);
    out += "<tags>";
    uint32_t tags = 1 + random.Below(8);
    for (uint32_t t = 0; t < tags; ++t) {
        AppendIndent(out, level + 2);
        out += "<tag key=\"";
        out += Words[random.Below(WordCount)];
        out += "\" value=\"";
        AppendWords(out, random, 6, false);
        out += "\"/>";
    }
    AppendIndent(out, level + 1);
    out += "</tags>";

    // Deep: a chain of nested elements, down to 40 levels below the item.
    if (random.Below(4) == 0) {
        int depth = 5 + int(random.Below(36));
        for (int d = 0; d < depth; ++d) {
            AppendIndent(out, level + 1 + d);
            std::snprintf(number, sizeof number, "%d", d);
            out += "<level n=\"";
            out += number;
            out += "\">";
        }
        AppendWords(out, random, 40, true);
        for (int d = depth - 1; d >= 0; --d) {
            if (d != depth - 1) AppendIndent(out, level + 1 + d);
            out += "</level>";
        }
    }

    AppendIndent(out, level);
    out += "</item>";
}

// Skips from p (on a '<') past one piece of markup before the root: a comment, a processing
// instruction or a declaration such as a DOCTYPE, whose bracketed internal subset may hold
// further comments, quoted strings and declarations. Returns the position after it, or null.
const char* SkipProlog(const char* p) {
    if (std::strncmp(p, "<!--", 4) == 0) {
        const char* close = std::strstr(p + 4, "-->");
        return close ? close + 3 : nullptr;
    }
    if (p[1] == '?') {
        const char* close = std::strstr(p + 2, "?>");
        return close ? close + 2 : nullptr;
    }
    int depth = 0;
    for (++p; *p; ++p) {
        if (*p == '"' || *p == '\'') {
            const char* close = std::strchr(p + 1, *p);
            if (!close) return nullptr;
            p = close;
        } else if (*p == '<' && std::strncmp(p, "<!--", 4) == 0) {
            const char* close = std::strstr(p + 4, "-->");
            if (!close) return nullptr;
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
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

}  // namespace

std::string FromRootElement(const std::string& text) {
    const char* p = text.c_str();
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (p[1] != '!' && p[1] != '?') return std::string(p);
        p = SkipProlog(p);
        if (!p) break;
    }
    return std::string();
}

std::string GenerateDocument(size_t targetBytes) {
    Random random{20261222};
    std::string out;
    out.reserve(targetBytes + 65536);
    out += "<catalog generator=\"bench\" version=\"2\">";
    uint32_t id = 0;
    while (out.size() < targetBytes) {
        char number[32];
        std::snprintf(number, sizeof number, "%u", id);
        AppendIndent(out, 1);
        out += "<section id=\"s";
        out += number;
        out += "\" title=\"";
        AppendWords(out, random, 16, true);
        out += "\">";
        uint32_t items = 20 + random.Below(60);
        for (uint32_t i = 0; i < items && out.size() < targetBytes; ++i) AppendItem(out, random, id++, 2);
        AppendIndent(out, 1);
        out += "</section>";
    }
    out += "\n</catalog>";
    return out;
}

const std::vector<BenchInput>& BenchInputs() {
    static std::vector<BenchInput> inputs = [] {
        std::vector<BenchInput> list;
        const struct {
            const char* name;
            const char* path;
        } files[] = {
            {"freedesktop", "/usr/share/mime/packages/freedesktop.org.xml"},
            {"iso_639-3", "/usr/share/xml/iso-codes/iso_639-3.xml"},
        };
        for (const auto& file : files) {
            std::string text;
            if (!ReadFile(file.path, text)) {
                std::fprintf(stderr, "bench: %s not found, input '%s' left out\n", file.path, file.name);
                continue;
            }
            std::string body = FromRootElement(text);
            if (body.empty()) {
                std::fprintf(stderr, "bench: no root element in %s, input '%s' left out\n", file.path, file.name);
                continue;
            }
            list.push_back({file.name, body});
        }
        list.push_back({"generated", GenerateDocument(50u << 20)});
        return list;
    }();
    return inputs;
}
