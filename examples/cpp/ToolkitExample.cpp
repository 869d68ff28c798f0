// A tour of the XML toolkit: parse a file, walk its tree, select elements with a path query,
// edit them, merge a second document into the first and write the result.
//
// Usage: klxqv_example DOCUMENT OVERLAY [OUT]
//   bash examples/run.sh runs it on examples/xml/devices.xml and examples/cpp/devices-overlay.xml.
// The merged document goes to OUT, or to standard output. Exit status 0 when every step did what
// it should, 1 when one did not, 2 for a usage or file error.
#include <cstdio>
#include <cstring>
#include <string>

#include <klxqv/Version.h>
#include <klxqv/xml/XmlDocument.h>
#include <klxqv/xml/tree/XmlCursor.h>
#include <klxqv/xml/xpath/NodeList.h>

using klxqv::InsertPosition;
using klxqv::XmlCursor;
using klxqv::XmlDocument;

namespace {

// Reads a whole file into `text`; false when it cannot be read.
bool ReadFile(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
    bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// Parses the file at `path` into `document`; says why not on standard error. Returns the exit
// status so far: 0, 1 (the text does not parse) or 2 (the file cannot be read).
int ParseFile(const char* path, XmlDocument& document) {
    std::string text;
    if (!ReadFile(path, text)) {
        std::fprintf(stderr, "%s: cannot be read\n", path);
        return 2;
    }
    // Parse reads a NUL-terminated text (std::string keeps one after its bytes), copies it into
    // the document's pool and builds the tree in that copy: `text` may go once it returns.
    if (!document.Parse(text.c_str())) {
        std::fprintf(stderr, "%s: error %d: %s (byte %u)\n", path, static_cast<int>(document.parseErrorCode),
                     document.ParseError(), static_cast<unsigned>(document.count));
        return 1;
    }
    return 0;
}

// One line of the outline: the element's name, its attributes and its text, indented by depth.
void PrintElement(XmlCursor& cursor) {
    std::printf("%*s%s", 2 * cursor.Depth(), "", cursor.Name());
    const char* name;
    const char* value;
    for (bool more = cursor.FirstAttribute(&name, &value); more; more = cursor.NextAttribute(&name, &value)) {
        std::printf(" @%s=\"%s\"", name, value);
    }
    if (!cursor.HasChildren() && cursor.Text() != nullptr) std::printf(" \"%s\"", cursor.Text());
    std::printf("\n");
}

// Walks the whole tree depth-first, without recursion: the root, then every element as the
// walk enters it.
void PrintOutline(XmlDocument& document) {
    XmlCursor cursor;
    if (!cursor.Attach(&document)) return;
    PrintElement(cursor);
    for (klxqv::XmlWalk step = cursor.BeginWalk(); step != klxqv::WalkDone; step = cursor.WalkNext()) {
        if (step == klxqv::WalkEnter) PrintElement(cursor);
    }
}

// Lists the ids of the elements an expression selects; returns their number, or -1 when the
// expression does not compile.
int PrintSelection(XmlDocument& document, const char* expression) {
    // A query moves the cursor it runs on: each query gets a cursor of its own.
    XmlCursor cursor;
    cursor.Attach(&document);
    klxqv::NodeList* selected = cursor.SelectAll(expression);
    if (selected == nullptr) {
        std::fprintf(stderr, "%s: %s\n", expression, document.PathError());
        return -1;
    }
    std::printf("%s: %u element(s)\n", expression, static_cast<unsigned>(selected->Count()));
    XmlCursor found;
    while (selected->Take(found)) {
        const char* id = found.GetAttribute("id");
        std::printf("  <%s> id=%s\n", found.Name(), id != nullptr ? id : "(none)");
    }
    int count = static_cast<int>(selected->Count());
    // The list belongs to the caller, and goes before its document does.
    delete selected;
    return count;
}

// Edits the device d2: a new attribute, a new child element with a text, one child removed.
bool EditDevice(XmlDocument& document) {
    XmlCursor root;
    root.Attach(&document);
    XmlCursor device = root.SelectFirst("//device[@id='d2']");
    if (device.Element() == nullptr) return false;
    if (device.SetAttribute("checked", "2024-05-01") == nullptr) return false;
    // The new element goes last among d2's children; the cursor moves onto it.
    if (!device.InsertNewElement("location", InsertPosition::LastChild)) return false;
    if (device.SetText("Room 4") == nullptr) return false;
    device.MoveToParent();
    // <enabled/> is removed with everything below it.
    XmlCursor enabled = device;
    for (bool more = enabled.MoveToFirstChild(); more; more = enabled.MoveToNextSibling()) {
        if (std::strcmp(enabled.Name(), "enabled") == 0) {
            enabled.RemoveElement();
            return true;
        }
    }
    return false;
}

// The merge visitor: every overlay element is taken, and created where the base lacks it. In
// the scan of the base's elements, the one of the same name and the same id (or both without
// one) matches and takes the overlay's text and attributes.
uint32_t MatchByNameAndId(XmlCursor* overlay, XmlCursor* base, uint32_t) {
    if (base == nullptr) return klxqv::MergeAccept | klxqv::MergeCreatePath;
    if (std::strcmp(overlay->Name(), base->Name()) != 0) return 0;
    const char* overlayId = overlay->GetAttribute("id");
    const char* baseId = base->GetAttribute("id");
    bool sameId = overlayId == nullptr ? baseId == nullptr : baseId != nullptr && std::strcmp(overlayId, baseId) == 0;
    return sameId ? klxqv::MergeAccept | klxqv::MergeCopy : 0;
}

// Merges the overlay's elements below its root into the document below its root.
bool MergeOverlay(XmlDocument& document, XmlDocument& overlay) {
    XmlCursor base;
    XmlCursor source;
    if (!base.Attach(&document) || !source.Attach(&overlay)) return false;
    // No copy callback: CopyElementData, the text and every attribute, is the default.
    return base.Merge(source, nullptr, MatchByNameAndId, nullptr, 0);
}

// Writes the document in the layout its text had (here tabs and LF) to `path`, or to standard
// output without one.
bool WriteDocument(XmlDocument& document, const char* path) {
    uint32_t length = 0;
    // The text belongs to the document, until its next WriteText or Clear.
    const char* text = document.WriteText(&length, 0);
    if (text == nullptr) return false;
    std::FILE* file = path != nullptr ? std::fopen(path, "wb") : stdout;
    if (file == nullptr) return false;
    bool written = std::fwrite(text, 1, length, file) == length && std::fputc('\n', file) != EOF;
    if (path != nullptr) written = std::fclose(file) == 0 && written;
    return written;
}

// Reports a step that did not do what it should.
int Failed(const char* step) {
    std::fprintf(stderr, "klxqv_example: %s failed\n", step);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: klxqv_example DOCUMENT OVERLAY [OUT]\n");
        return 2;
    }
    std::printf("XML toolkit %s\n\n", KLXQV_VERSION_STRING);

    XmlDocument document;
    XmlDocument overlay;
    int status = ParseFile(argv[1], document);
    if (status == 0) status = ParseFile(argv[2], overlay);
    if (status != 0) return status;

    std::printf("== %s\n", argv[1]);
    PrintOutline(document);

    std::printf("\n== Selected\n");
    if (PrintSelection(document, "//device[@kind='printer']") != 1) return Failed("selecting the printers");
    if (PrintSelection(document, "//device") != 2) return Failed("selecting the devices");

    if (!EditDevice(document)) return Failed("editing d2");
    if (!MergeOverlay(document, overlay)) return Failed("merging the overlay");
    std::printf("\n== Edited, and %s merged in\n", argv[2]);
    PrintOutline(document);
    if (PrintSelection(document, "//device") != 3) return Failed("merging d3");

    std::printf("\n== Written\n");
    std::fflush(stdout);
    if (!WriteDocument(document, argc == 4 ? argv[3] : nullptr)) return Failed("writing");
    return 0;
}
