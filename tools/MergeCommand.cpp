// klxqv merge: a settings overlay. The elements below OVERLAY's root are merged into BASE's
// root; BASE is written back in its own layout.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    "\"-\" reads one of the two files from standard input. OUT may be BASE itself; \"-\" is\n"
    "standard output.\n"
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

const OptionEntry MergeOptions[] = {
    {MergeOptionOutput, "output", 'o', true, "a file name"},
    {MergeOptionForce, "force", 0, false, nullptr},
};

// The mirroring visitor: every source element is accepted and created where the destination
// lacks it; in the destination scan the element with the source's name matches and takes the
// source's data (only namesakes are asked about, so a wide level is looked up by name).
uint32_t MirrorVisitor(XmlCursor* source, XmlCursor* destination, uint32_t) {
    if (destination == nullptr) return MergeAccept | MergeCreatePath | MergeByName;
    return std::strcmp(source->Name(), destination->Name()) == 0 ? MergeAccept | MergeCopy : 0;
}

// The roots correspond to each other: the overlay root's attributes win (its text is left
// alone, so that a root without text clears nothing), then the merge works below them.
bool MergeDocuments(XmlDocument& base, XmlDocument& overlay) {
    XmlCursor destination;
    XmlCursor source;
    destination.Attach(&base);
    source.Attach(&overlay);
    // CopyAttributes looks names up once an element has many attributes: a wide root stays linear.
    return CopyAttributes(source, &destination) && destination.Merge(source, nullptr, MirrorVisitor, nullptr, 0);
}

bool HasContent(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return true;
    }
    return false;
}

// Overlay elements whose text did not reach BASE: the element of BASE it updates (the first of
// its name, level by level) has child elements, so it keeps its own text. `overlayCopy` is the
// parser's copy of the overlay's text (the first block of its string pool), into which the
// elements' names point. Each level's names are looked up in one map of the base's children,
// so that wide levels cost no more than their width.
void AddOverlayLosses(const XmlDocument& overlay, const char* overlayCopy, const XmlDocument& base,
                      LossReport& report) {
    std::vector<std::pair<const XmlElement*, const XmlElement*>> pending{{overlay.root, base.root}};
    while (!pending.empty()) {
        auto [element, counterpart] = pending.back();
        pending.pop_back();
        if (!element->firstChild) {
            if (element->text && HasContent(element->text) && counterpart->firstChild &&
                (counterpart->text == nullptr || std::strcmp(counterpart->text, element->text) != 0))
                report.Add(LossTextBesideChildren, size_t(element->name - overlayCopy) - 1);
            continue;
        }
        std::unordered_map<std::string_view, const XmlElement*> firstOfName;
        for (const XmlElement* child = counterpart->firstChild; child != nullptr; child = child->nextSibling)
            firstOfName.emplace(child->name, child);  // keeps the first of each name
        for (const XmlElement* child = element->firstChild; child != nullptr; child = child->nextSibling) {
            auto found = firstOfName.find(child->name);
            if (found != firstOfName.end()) pending.push_back({child, found->second});
        }
    }
}

}  // namespace

int MergeCommand(int argc, char** argv) {
    ParsedArguments arguments;
    int status = ReadArguments("merge", MergeUsage, argc, argv, MergeOptions, std::size(MergeOptions), arguments);
    if (status >= 0) return status;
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
    const char* overlayCopy = overlay.stringPool->Data();

    if (std::strcmp(base.RootName(), overlay.RootName()) != 0) {
        std::fprintf(stderr, "klxqv: merge: the root elements differ: <%s> in %s, <%s> in %s\n", base.RootName(),
                     paths[0], overlay.RootName(), paths[1]);
        return ExitFailure;
    }
    uint32_t length = 0;
    const char* text = MergeDocuments(base, overlay) ? base.WriteText(&length, 0) : nullptr;
    if (text == nullptr) {
        std::fprintf(stderr, "klxqv: merge: out of memory\n");
        return ExitFailure;
    }
    LossReport overlayLosses = ScanLosses(overlayText);
    AddOverlayLosses(overlay, overlayCopy, base, overlayLosses);
    bool lossy = ReportLosses(paths[0], baseText, ScanLosses(baseText));
    lossy = ReportLosses(paths[1], overlayText, overlayLosses) || lossy;
    return WriteDocument("merge", out, text, length, lossy, force);
}
