// klxqv merge: a settings overlay. The elements below OVERLAY's root are merged into BASE's
// root; BASE is written back in its own layout.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/Commands.h"
#include "tools/ToolCommon.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;

namespace {

const char MergeUsage[] =
    "usage: klxqv merge BASE OVERLAY [-o OUT]\n"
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
    "    has are kept, no element of BASE is removed. The root's attributes are merged too.\n"    "  - Comments and processing instructions are not part of the document and are not\n"
    "    written.\n"
    "\n"
    "Exit status: 0 merged, 1 a file does not parse, the roots differ or the merge failed,\n"
    "2 usage or file error.\n";

// The mirroring visitor: every source element is accepted and created where the destination
// lacks it; in the destination scan the element with the source's name matches and takes the
// source's data (only namesakes are asked about, so a wide level is looked up by name).
uint32_t MirrorVisitor(XmlCursor* source, XmlCursor* destination, uint32_t) {
    if (destination == nullptr) return MergeAccept | MergeCreatePath | MergeByName;
    return std::strcmp(source->Name(), destination->Name()) == 0 ? MergeAccept | MergeCopy : 0;
}

}  // namespace

int MergeCommand(int argc, char** argv) {
    const char* paths[2] = {nullptr, nullptr};
    const char* out = nullptr;
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(MergeUsage, stdout);
            return ExitOk;
        }
        if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) {
            if (i + 1 >= argc) return UsageError("merge: -o needs a file name (try 'klxqv merge --help')");
            out = argv[++i];
        } else if (std::strncmp(arg, "--output=", 9) == 0) {
            out = arg + 9;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return UsageError(std::string("merge: unknown option '") + arg + "' (try 'klxqv merge --help')");
        } else if (count < 2) {
            paths[count++] = arg;
        } else {
            return UsageError("merge: too many arguments (try 'klxqv merge --help')");
        }
    }
    if (count < 2) return UsageError("merge: BASE and OVERLAY are required (try 'klxqv merge --help')");
    if (out != nullptr && *out == '\0') return UsageError("merge: -o needs a file name");
    if (std::strcmp(paths[0], "-") == 0 && std::strcmp(paths[1], "-") == 0) {
        return UsageError("merge: only one of BASE and OVERLAY can be standard input");
    }

    InputText baseText;
    InputText overlayText;
    if (!ReadInput(paths[0], baseText) || !ReadInput(paths[1], overlayText)) return ExitUsage;
    XmlDocument base;
    XmlDocument overlay;
    bool parsed = ParseInput(paths[0], baseText, base);
    parsed = ParseInput(paths[1], overlayText, overlay) && parsed;
    if (!parsed) return ExitFailure;

    if (std::strcmp(base.RootName(), overlay.RootName()) != 0) {
        std::fprintf(stderr, "klxqv: merge: the root elements differ: <%s> in %s, <%s> in %s\n", base.RootName(),
                     paths[0], overlay.RootName(), paths[1]);
        return ExitFailure;
    }

    XmlCursor destination;
    XmlCursor source;
    destination.Attach(&base);
    source.Attach(&overlay);
    // The roots correspond to each other: the overlay root's attributes win (its text is left
    // alone, so that a root without text clears nothing), then the merge works below them.
    bool merged = CopyAttributes(source, &destination);
    merged = merged && destination.Merge(source, nullptr, MirrorVisitor, nullptr, 0);
    uint32_t length = 0;
    const char* text = merged ? base.WriteText(&length, 0) : nullptr;
    if (text == nullptr) {
        std::fprintf(stderr, "klxqv: merge: out of memory\n");
        return ExitFailure;
    }
    return WriteOutput(out, text, length) ? ExitOk : ExitUsage;
}
