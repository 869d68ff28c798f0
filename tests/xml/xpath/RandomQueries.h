// Random small documents and path expressions for comparing the evaluation with the reference:
// a few names, attributes and texts, so that steps meet, miss and meet again.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace random_queries {

// A document of up to `elements` elements named a, b or c below the root r, nested up to
// `levels` levels (at most 8), with attributes x and y (now and then the same name twice) and
// short texts on some leaves.
inline std::string Document(std::mt19937& random, int elements, int levels = 3) {
    auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    const char* const names[] = {"a", "b", "c"};
    std::string out = "<r>";
    int open = 0;
    std::string stack[9];
    stack[0] = "r";
    for (int made = 0; made < elements; ++made) {
        while (open > 0 && pick(3) == 0) out += "</" + stack[open--] + ">";
        std::string name = names[pick(3)];
        out += "<" + name;
        if (pick(3) == 0) out += " x=\"" + std::to_string(1 + pick(2)) + "\"";
        if (pick(4) == 0) out += " y=\"" + std::to_string(1 + pick(2)) + "\"";
        if (pick(12) == 0) out += " x=\"2\"";
        if (open < levels && pick(2) == 0) {
            out += ">";
            stack[++open] = name;
        } else if (pick(3) == 0) {
            out += ">" + std::to_string(1 + pick(2)) + "</" + name + ">";
        } else {
            out += "/>";
        }
    }
    while (open > 0) out += "</" + stack[open--] + ">";
    return out + "</r>";
}

// An expression of up to `pieces` pieces joined by "/" or "//", with axis prefixes on the first
// piece, parent and attribute steps, wildcards and every form of predicate.
inline std::string Expression(std::mt19937& random, int pieces) {
    auto pick = [&random](int n) { return int(random() % uint32_t(n)); };
    const char* const names[] = {"a", "b", "c", "a", "b", "r"};
    const char* const axes[] = {"ancestor::", "ancestor-or-self::", "descendant::", "following-sibling::",
                                "preceding-sibling::"};
    const char* const predicates[] = {"[a]",       "[@x]",       "[b='1']", "[@x='1']", "[a!='2']",
                                      "[@x!='2']", "[@y!='1']", "[='1']",  "[!='1']"};
    std::string out;
    int start = pick(8);
    if (start == 0) out = "/";
    if (start <= 2) out = "//";
    int count = 1 + pick(pieces);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += pick(3) == 0 ? "//" : "/";
        if (i == 0 && pick(5) == 0) out += axes[pick(5)];
        bool attribute = false;
        switch (pick(9)) {
        case 0:
            out += "*";
            break;
        case 1:
            out += "..";
            break;
        case 2:
            out += pick(2) ? "@x" : "@y";
            attribute = true;
            break;
        case 3:
            if (i == 0) {
                out += predicates[pick(9)];
                break;
            }
            out += names[pick(6)];
            break;
        default:
            out += names[pick(6)];
            break;
        }
        if (!attribute && pick(5) == 0) out += predicates[pick(9)];
    }
    return out;
}

}  // namespace random_queries
