// libFuzzer entry point for the merge: the bytes up to a line "--" are the source document, the
// rest the destination (a small fixed one when the rest does not parse). The source is mirrored
// into the destination by Merge, with the visitor asking about every destination element and
// with MergeByName, and both results must equal the mirroring rules applied by the plain
// recursive function below. The merged document must also stay consistent, every record in it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/TreeChecks.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;
using fuzzchecks::Check;

namespace {

const char FixedDestination[] = "<r k='1'>text<a x='1'><b/>t</a><c/><a y='2'/>tail</r>";

// A tree as plain values: what the rules below work on.
struct Node {
    std::string name;
    bool hasText = false;  // a text pointer that is not null (possibly "")
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
};

Node FromTree(const XmlElement* element) {
    Node node;
    node.name = element->name != nullptr ? element->name : "";
    node.hasText = element->text != nullptr;
    if (node.hasText) node.text = element->text;
    for (const XmlAttribute* a = element->attributes; a != nullptr; a = a->next) {
        node.attributes.emplace_back(a->name, a->value);
    }
    for (const XmlElement* child = element->firstChild; child != nullptr; child = child->nextSibling) {
        node.children.push_back(FromTree(child));
    }
    return node;
}

// The mirroring rules, written out plainly:
// - Below the two roots, each source child in order is matched with the first destination child
//   of its name. Without one, a new element of that name is added as the destination's last
//   child; adding a child clears the text of the element it is added to.
// - The matched (or new) element takes the source child's data: its text, unless it has
//   children at that moment (an empty source text clears it), and each source attribute in
//   order: the first destination attribute of its name takes the value, or it is added last.
// - Then the source child's own children are mirrored into it the same way.
void TakeData(const Node& from, Node& to) {
    if (to.children.empty()) {
        to.hasText = from.hasText && !from.text.empty();
        to.text = to.hasText ? from.text : std::string();
    }
    for (const auto& attribute : from.attributes) {
        bool found = false;
        for (auto& own : to.attributes) {
            if (own.first == attribute.first) {
                own.second = attribute.second;
                found = true;
                break;
            }
        }
        if (!found) to.attributes.push_back(attribute);
    }
}

void Mirror(const Node& from, Node& to) {
    for (const Node& child : from.children) {
        size_t match = 0;
        while (match < to.children.size() && to.children[match].name != child.name) ++match;
        if (match == to.children.size()) {
            Node made;
            made.name = child.name;
            to.children.push_back(made);
            to.hasText = false;
            to.text.clear();
        }
        TakeData(child, to.children[match]);
        Mirror(child, to.children[match]);
    }
}

bool Same(const Node& a, const Node& b) {
    if (a.name != b.name || a.hasText != b.hasText || a.text != b.text || a.attributes != b.attributes ||
        a.children.size() != b.children.size()) {
        return false;
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!Same(a.children[i], b.children[i])) return false;
    }
    return true;
}

uint32_t MirrorVisitor(XmlCursor* source, XmlCursor* other, uint32_t byName) {
    if (other == nullptr) return MergeAccept | MergeCreatePath | byName;
    return std::strcmp(source->Name(), other->Name()) == 0 ? MergeAccept | MergeCopy : 0u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.c_str();  // up to the first NUL
    const size_t cut = input.find("\n--\n");
    const std::string sourceText = input.substr(0, cut);
    const std::string destinationText = cut == std::string::npos ? std::string() : input.substr(cut + 4);

    XmlDocument source;
    if (!source.Parse(sourceText.c_str())) return 0;
    XmlDocument probe;
    const char* destination = probe.Parse(destinationText.c_str()) ? destinationText.c_str() : FixedDestination;

    Node expected;
    {
        XmlDocument model;
        Check(model.Parse(destination));
        expected = FromTree(model.root);
        Mirror(FromTree(source.root), expected);
    }
    for (uint32_t byName : {0u, uint32_t(MergeByName)}) {
        XmlDocument merged;
        Check(merged.Parse(destination));
        XmlCursor from;
        XmlCursor to;
        Check(from.Attach(&source) && to.Attach(&merged));
        Check(to.Merge(from, nullptr, MirrorVisitor, nullptr, byName));
        Check(from.Element() == source.root && from.Depth() == 0);
        Check(to.Element() == merged.root && to.Depth() == 0);
        fuzzchecks::CheckDocument(merged, 0);
        Check(Same(FromTree(merged.root), expected));
    }
    return 0;
}
