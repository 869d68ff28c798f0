// libFuzzer entry point for editing: the bytes up to a line "--" are a document (a small fixed
// one when they do not parse), every byte after it one editing step at a cursor, the next byte
// its argument. After the steps (and between them) the tree's links must be consistent, the
// free lists must hold no record of the tree (nor one record twice), and every record carved
// from the pool must be in the tree, on a free list or among the elements that RemoveElement
// left detached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/TreeChecks.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"

using namespace klxqv;
using fuzzchecks::Check;
using fuzzchecks::CheckDocument;
using fuzzchecks::RecordBytes;

namespace {

const char FixedDocument[] = "<r a='1' b='2'>text<x k='v'><y/>t</x><z/><x/></r>";
const char* const Names[] = {"a", "b", "x", "y", "k", "long-name-of-an-element"};
const char* const Values[] = {"", "1", "v", "a longer value than the others", nullptr};

// Trees larger than this take no more copies, so that an input cannot grow one without end.
const uint64_t MaxElements = 1000;

// The editing session: a cursor `at` that the steps move and edit, and a second cursor `from`
// (in the same document, or in a second one) that copies take their source from.
struct Session {
    XmlDocument document;
    XmlDocument other;
    XmlCursor at;
    XmlCursor from;
    uint64_t detached = 0;

    void Home() {
        at.Attach(&document);
        from.Attach(&document);
    }
    uint64_t Elements() const { return RecordBytes(document) / document.elementSize; }
    void Step(uint8_t op, uint8_t argument);
};

void Session::Step(uint8_t op, uint8_t argument) {
    const char* name = Names[argument % (sizeof Names / sizeof Names[0])];
    const char* value = Values[argument % (sizeof Values / sizeof Values[0])];
    const InsertPosition position = static_cast<InsertPosition>(argument % 6);  // 5: refused
    switch (op % 16) {
    case 0: at.MoveToFirstChild(); break;
    case 1: at.MoveToNextSibling(); break;
    case 2: at.MoveToParent(); break;
    case 3: at.MoveToFirstSibling(); break;
    case 4: at.InsertNewElement(name, position); break;
    case 5:
        if (Elements() < MaxElements) at.InsertCopy(from, position);
        break;
    case 6: {
        // Removal frees the element's subtree: both cursors go where no freed record is.
        XmlElement* removed = at.Element();
        const bool removable = removed != nullptr && at.Depth() != 0 && removed->parent != nullptr;
        at.RemoveElement();
        if (removable) ++detached;
        Home();
        break;
    }
    case 7:
        at.RemoveChildren();
        from.Attach(&document);
        break;
    case 8: at.SetText(value); break;
    case 9: at.SetName(argument % 7 == 0 ? "" : name); break;
    case 10: at.StoreAttribute(name, value, argument % 2 == 0); break;
    case 11: at.RemoveAttribute(name); break;
    case 12: at.CopyAttribute(from, name); break;
    case 13: at.CopyText(from); break;
    case 14:
        // The copy source moves: below, on, or to the other document.
        if (argument % 3 == 0) {
            from.Attach(argument % 2 == 0 ? &other : &document);
        } else if (!from.MoveToFirstChild() && !from.MoveToNextSibling()) {
            from.Attach(&document);
        }
        break;
    case 15: {
        XmlCursor root;
        root.Attach(&document);
        CopyElementData(root, &at);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("\n--\n");
    std::string text = input.substr(0, cut);
    text = text.c_str();  // up to the first NUL
    const std::string steps = cut == std::string::npos ? std::string() : input.substr(cut + 4);

    Session session;
    if (!session.document.Parse(text.c_str())) Check(session.document.Parse(FixedDocument));
    Check(session.other.Parse(FixedDocument));
    session.Home();
    // Checked after every step while the tree is small, every eighth step once it is larger (so
    // that long inputs stay fast), and at the end; the copies' other document only at the end,
    // since nothing edits it.
    for (size_t i = 0; i + 1 < steps.size() && i < 2048; i += 2) {
        session.Step(uint8_t(steps[i]), uint8_t(steps[i + 1]));
        if (session.Elements() < 256 || i % 16 == 0) CheckDocument(session.document, session.detached);
    }
    CheckDocument(session.document, session.detached);
    CheckDocument(session.other, 0);
    return 0;
}
