// klxqv merge: a settings overlay. The elements below OVERLAY's root are merged into BASE's
// root; BASE is written back in its own layout.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>

#include "tools/Commands.h"
#include "tools/LossScan.h"
#include "tools/Options.h"
#include "tools/ParseReport.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

namespace {

const char MergeUsage[] =
    "usage: klxqv merge [--force] BASE OVERLAY [-o OUT]\n"
    "\n"
    "Merges the settings of OVERLAY into BASE and writes the result (BASE's document, in BASE's\n"
    "layout: byte-order mark, line ends, indentation) to standard output, or to OUT with -o.\n"
    "\"-\" reads one of the two files from standard input. OUT may be BASE itself.\n"
    "\n"
    "  - Both documents must have a root element of the same name.\n"
    "  - Below the root, elements are matched by name among their siblings: an overlay element\n"
    "    updates the first base element of its name at the same place, or is created there\n"
    "    (as the last child) when the base has none.\n"
    "  - The overlay's texts and attributes win (an overlay element without text empties the\n"
    "    text of a base element without children); attributes and elements that only the base\n"
    "    has are kept, no element of BASE is removed. The root's attributes are merged too.\n"
    "  - What the written document does not keep of BASE or OVERLAY is named on standard\n"
    "    error, one warning a kind with its first place and count:\n"
    "      FILE:LINE:COLUMN: warning: comment not kept (and 12 more)\n"
    "    (comments, processing instructions, text beside child elements, text after a comment,\n"
    "    anything after the root element, character references, which are written escaped).\n"
    "  - OUT is replaced whole, through a temporary file beside it, only after the whole text\n"
    "    was written: on any failure it keeps what it held. An existing OUT is not replaced\n"
    "    with a text that lost something, unless --force is given.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT  write to OUT instead of standard output\n"
    "  --force           replace OUT even when the warnings say that something is not kept\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 merged, 1 a file does not parse, the roots differ or the merge failed,\n"
    "2 usage or file error, 3 OUT exists and was not replaced (the output would lose what the\n"
    "warnings name; --force replaces it).\n";

enum MergeOption { MergeOptionOutput, MergeOptionForce };

const OptionSpec MergeOptions[] = {
    {MergeOptionOutput, "output", 'o', true, "a file name"},
    {MergeOptionForce, "force", 0, false, nullptr},
};

// The mirroring visitor: every source element is accepted and created where the destination
// lacks it; in the destination scan the element with the source's name matches and takes the
// source's data.
uint32_t MirrorVisitor(XmlCursor* source, XmlCursor* destination, uint32_t) {
    if (destination == nullptr) return MergeAccept | MergeCreatePath;
    return std::strcmp(source->Name(), destination->Name()) == 0 ? MergeAccept | MergeCopy : 0;
}

// The roots correspond to each other: the overlay root's attributes win (its text is left
// alone, so that a root without text clears nothing), then the merge works below them.
bool MergeDocuments(XmlDocument& base, XmlDocument& overlay) {
    XmlCursor destination;
    XmlCursor source;
    destination.Attach(&base);
    source.Attach(&overlay);
    for (const XmlAttribute* attribute = overlay.root->attributes; attribute != nullptr; attribute = attribute->next) {
        if (destination.SetAttribute(attribute->name, attribute->value) == nullptr) return false;
    }
    return destination.Merge(source, nullptr, MirrorVisitor, nullptr, 0);
}

bool HasContent(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return true;
    }
    return false;
}

// Calls visit(element) for every element of the tree below and with `root`, in document order.
template <class Visit>
void ForEachElement(const XmlElement* root, Visit visit) {
    const XmlElement* element = root;
    while (element != nullptr) {
        visit(element);
        if (element->firstChild) {
            element = element->firstChild;
            continue;
        }
        while (element != nullptr && element != root && element->nextSibling == nullptr) element = element->parent;
        element = element != nullptr && element != root ? element->nextSibling : nullptr;
    }
}

// BASE's elements that had child elements before the merge.
std::unordered_set<const XmlElement*> ParentsOf(const XmlDocument& base) {
    std::unordered_set<const XmlElement*> parents;
    ForEachElement(base.root, [&](const XmlElement* element) {
        if (element->firstChild) parents.insert(element);
    });
    return parents;
}

// Elements of BASE that the merge left with text beside child elements (an overlay's text
// beside BASE's children, BASE's text beside the overlay's): the writer leaves such text out.
// Text that BASE itself held beside its children is in BASE's own scan, an element created
// from the overlay in the overlay's. Each is counted at its start tag in BASE.
void AddMergedLosses(const XmlDocument& base, const std::unordered_set<const XmlElement*>& parentsBefore,
                     const char* baseText, size_t baseSize, LossReport& report) {
    auto inBase = [&](const char* p) { return p >= baseText && p <= baseText + baseSize; };
    ForEachElement(base.root, [&](const XmlElement* element) {
        if (!element->firstChild || !element->text || !HasContent(element->text) || !inBase(element->name)) return;
        if (parentsBefore.count(element) != 0 && inBase(element->text)) return;
        report.Add(LossTextBesideChildren, size_t(element->name - baseText) - 1);
    });
}

}  // namespace

int MergeCommand(int argc, char** argv) {
    ParsedArguments arguments;
    std::string error;
    if (!ParseOptions(argc, argv, MergeOptions, std::size(MergeOptions), OperandOrder::Interleaved, arguments, error))
        return CommandUsageError("merge", error);
    if (arguments.help) {
        std::fputs(MergeUsage, stdout);
        return ExitOk;
    }
    const char* out = nullptr;
    bool force = false;
    for (const ParsedOption& option : arguments.options) {
        if (option.id == MergeOptionOutput) out = option.value;
        if (option.id == MergeOptionForce) force = true;
    }
    const std::vector<const char*>& paths = arguments.operands;
    if (paths.size() < 2) return CommandUsageError("merge", "BASE and OVERLAY are required");
    if (paths.size() > 2) return CommandUsageError("merge", "too many arguments");
    if (out != nullptr && *out == '\0') return CommandUsageError("merge", "-o needs a file name");
    if (std::strcmp(paths[0], "-") == 0 && std::strcmp(paths[1], "-") == 0)
        return CommandUsageError("merge", "only one of BASE and OVERLAY can be standard input");

    InputText baseText;
    InputText overlayText;
    if (!ReadInput(paths[0], baseText) || !ReadInput(paths[1], overlayText)) return ExitUsage;
    XmlDocument base;
    XmlDocument overlay;
    bool parsed = ParseInput(paths[0], baseText, base);
    parsed = ParseInput(paths[1], overlayText, overlay) && parsed;
    if (!parsed) return ExitFailure;
    const char* baseCopy = base.stringPool->Data();  // the parser's copy of BASE's text

    if (std::strcmp(base.RootName(), overlay.RootName()) != 0) {
        std::fprintf(stderr, "klxqv: merge: the root elements differ: <%s> in %s, <%s> in %s\n", base.RootName(),
                     paths[0], overlay.RootName(), paths[1]);
        return ExitFailure;
    }
    std::unordered_set<const XmlElement*> parentsBefore = ParentsOf(base);
    uint32_t length = 0;
    const char* text = MergeDocuments(base, overlay) ? base.WriteText(&length, 0) : nullptr;
    if (text == nullptr) {
        std::fprintf(stderr, "klxqv: merge: out of memory\n");
        return ExitFailure;
    }
    LossReport baseLosses = ScanLosses(baseText);
    AddMergedLosses(base, parentsBefore, baseCopy, baseText.size, baseLosses);
    bool lossy = ReportLosses(paths[0], baseText, baseLosses);
    lossy = ReportLosses(paths[1], overlayText, ScanLosses(overlayText)) || lossy;
    return WriteDocument("merge", out, text, length, lossy, force);
}
