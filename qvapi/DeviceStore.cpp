// The device store: Set and the configuration file merge trees into the store, Get copies the
// named parts out. Changes are made on a copy of the store, which replaces it only after it was
// saved, so that a failure leaves the store (and its file) as it was. With a store file each
// operation runs under the file's lock, on the file as it is now.
#include "qvapi/DeviceStore.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "qvapi/QVAPI.h"
#include "qvapi/StoreFile.h"
#include "xml/XmlDocument.h"
#include "xml/tree/XmlCursor.h"
#include "xml/xpath/NodeList.h"

using namespace klxqv;

namespace {

const char OkAnswer[] = "<result>ok</result>";
// The layout of a store that did not come from a file: one element a line, tab indentation.
const uint16_t NewStoreFormat = FormatLineBreaks | FormatTabIndent;

// Set by CopyNoting when a copy of element data ran out of memory; the merge itself ignores
// the copy callback's result in its destination scan. Guarded by the caller's lock.
bool copyFailed = false;

bool CopyNoting(const XmlNodeRef& source, XmlCursor* destination) {
    bool ok = CopyElementData(source, destination);
    if (!ok) copyFailed = true;
    return ok;
}

// Elements are matched by name (looked up by name on wide levels); a missing one is created
// with its ancestors.
uint32_t MirrorVisitor(XmlCursor* source, XmlCursor* other, uint32_t) {
    if (other == nullptr) return MergeAccept | MergeCreatePath | MergeByName;
    return std::strcmp(source->Name(), other->Name()) == 0 ? (MergeAccept | MergeCopy) : 0u;
}

// Copies the source element's text and attributes onto the destination element and merges
// the source's subtree below it. False when memory ran out.
bool MergeInto(XmlCursor& destination, XmlCursor& source) {
    copyFailed = false;
    if (!CopyNoting(source, &destination)) return false;
    if (source.element->firstChild == nullptr) return true;
    return destination.Merge(source, nullptr, MirrorVisitor, CopyNoting, 0) && !copyFailed;
}

// The result for a request or file that did not parse.
uint32_t ParseFailure(const XmlDocument& parsed) {
    return parsed.parseErrorCode == ParseMemoryError ? QV_E_OUT_OF_MEMORY : QV_E_MALFORMED;
}

// A new document holding a copy of the store's tree, or null when memory ran out.
XmlDocument* NewWorkCopy(const XmlDocument* store) {
    XmlDocument* work = new (std::nothrow) XmlDocument();
    if (work == nullptr) return nullptr;
    work->formatFlags = store != nullptr ? store->formatFlags : NewStoreFormat;
    if (store != nullptr && store->root != nullptr) {
        work->root = work->CopySubtree(store->root, true);
        if (work->root == nullptr) {
            delete work;
            return nullptr;
        }
    }
    return work;
}

// Merges the root of `source` into the root of `work` (which it creates in an empty store).
uint32_t MergeAtRoot(XmlDocument* work, XmlDocument& source) {
    if (work->root == nullptr) {
        if (work->NewDocument(source.root->name) == nullptr || work->root->name == nullptr) return QV_E_OUT_OF_MEMORY;
    } else if (std::strcmp(work->root->name, source.root->name) != 0) {
        return QV_E_BAD_TARGET;
    }
    XmlCursor destination;
    XmlCursor from;
    destination.Attach(work);
    from.Attach(&source);
    return MergeInto(destination, from) ? QV_OK : QV_E_OUT_OF_MEMORY;
}

// Merges the root of `source` as a child of `target` (matched by name among its children).
uint32_t MergeAsChild(XmlDocument* work, XmlElement* target, XmlDocument& source) {
    XmlCursor destination;
    destination.Place(work, target);
    XmlElement* match = target->firstChild;
    while (match != nullptr && std::strcmp(match->name, source.root->name) != 0) match = match->nextSibling;
    if (match != nullptr) {
        destination.Place(work, match);
    } else if (!destination.InsertNewElement(source.root->name, InsertPosition::LastChild)) {
        return QV_E_OUT_OF_MEMORY;
    }
    XmlCursor from;
    from.Attach(&source);
    return MergeInto(destination, from) ? QV_OK : QV_E_OUT_OF_MEMORY;
}

// Copies into `out` (below outRoot) the stored elements that the request's tree names: the
// whole stored subtree for a request element without children, otherwise the stored element's
// own data and, below it, what the request's children name. False when memory ran out.
bool CopyNamed(const XmlElement* requestRoot, XmlDocument* store, XmlDocument* out) {
    struct Frame {
        const XmlElement* request;   // request element of this level
        const XmlElement* stored;    // the stored element it matched
        XmlElement* answer;          // its copy in the answer
        const XmlElement* wanted;    // the request child being answered
        const XmlElement* found;     // the latest stored child that matched it, or null
    };
    XmlCursor destination;
    XmlCursor from;
    destination.Place(out, out->root);
    from.Place(store, store->root);
    if (!CopyElementData(from, &destination)) return false;
    if (requestRoot->firstChild == nullptr) {
        for (XmlElement* child = store->root->firstChild; child != nullptr; child = child->nextSibling) {
            destination.Place(out, out->root);
            from.Place(store, child);
            if (!destination.InsertCopy(from, InsertPosition::LastChild)) return false;
        }
        return true;
    }
    // The parser admits XmlMaxDepth levels, so the request never has more.
    Frame stack[XmlMaxDepth + 1];
    int top = 0;
    stack[0] = {requestRoot, store->root, out->root, requestRoot->firstChild, nullptr};
    while (top >= 0) {
        Frame& frame = stack[top];
        if (frame.wanted == nullptr) {
            --top;
            continue;
        }
        const XmlElement* next = frame.found != nullptr ? frame.found->nextSibling : frame.stored->firstChild;
        while (next != nullptr && std::strcmp(next->name, frame.wanted->name) != 0) next = next->nextSibling;
        frame.found = next;
        if (next == nullptr) {
            frame.wanted = frame.wanted->nextSibling;
            continue;
        }
        destination.Place(out, frame.answer);
        from.Place(store, const_cast<XmlElement*>(next));
        if (frame.wanted->firstChild == nullptr || top + 1 > XmlMaxDepth) {
            if (!destination.InsertCopy(from, InsertPosition::LastChild)) return false;
            continue;
        }
        if (!destination.InsertNewElement(next->name, InsertPosition::LastChild) || !CopyElementData(from, &destination)) return false;
        stack[top + 1] = {frame.wanted, next, destination.element, frame.wanted->firstChild, nullptr};
        ++top;
    }
    return true;
}

}  // namespace

StoreAnswer::~StoreAnswer() { delete document; }

DeviceStore::~DeviceStore() { Clear(); }

void DeviceStore::Clear() {
    delete document;
    document = nullptr;
    fileTextKnown = false;
}

uint32_t DeviceStore::Open(StoreLock& lock, bool exclusive) {
    const char* path = StoreFilePath();
    if (path == nullptr) return QV_OK;
    const uint32_t locked = lock.Take(path, exclusive);
    return locked != QV_OK ? locked : Refresh(path);
}

uint32_t DeviceStore::Refresh(const char* path) {
    StoreFileText text;
    const StoreFileOutcome outcome = ReadStoreFile(path, text);
    if (outcome == StoreFileUnreadable) return QV_E_STORE_FILE;
    if (fileTextKnown && text.size == fileText.size &&
        (text.size == 0 || std::memcmp(text.data, fileText.data, text.size) == 0)) {
        return QV_OK;
    }
    XmlDocument* loaded = nullptr;
    if (text.size != 0) {
        loaded = new (std::nothrow) XmlDocument();
        if (loaded == nullptr) return QV_E_OUT_OF_MEMORY;
        if (!loaded->Parse(text.data)) {
            uint32_t result = loaded->parseErrorCode == ParseMemoryError ? QV_E_OUT_OF_MEMORY : QV_E_STORE_FILE;
            delete loaded;
            return result;
        }
    }
    Clear();
    document = loaded;
    std::swap(fileText.data, text.data);
    std::swap(fileText.size, text.size);
    fileTextKnown = true;
    return QV_OK;
}

uint32_t DeviceStore::Load() {
    StoreLock lock;
    return Open(lock, false);
}

void DeviceStore::Remember(const char* text, uint32_t length) {
    char* copy = static_cast<char*>(std::malloc(size_t(length) + 2));
    std::free(fileText.data);
    fileText.data = copy;
    fileText.size = copy != nullptr ? size_t(length) + 1 : 0;
    fileTextKnown = copy != nullptr;  // unknown: the next operation parses the file again
    if (copy == nullptr) return;
    std::memcpy(copy, text, length);
    copy[length] = '\n';
    copy[length + 1] = '\0';
}

uint32_t DeviceStore::Commit(XmlDocument* work, uint32_t result, StoreAnswer& answer) {
    if (result != QV_OK) {
        delete work;
        return result;
    }
    const char* path = StoreFilePath();
    if (path != nullptr) {
        uint32_t length = 0;
        const char* text = work->WriteText(&length, 0);
        uint32_t saved = text == nullptr ? QV_E_OUT_OF_MEMORY : WriteStoreFile(path, text, length);
        if (saved != QV_OK) {
            delete work;
            return saved;
        }
        Remember(text, length);
    } else {
        fileTextKnown = false;  // the store in memory no longer is any file's
    }
    delete document;
    document = work;
    answer.text = OkAnswer;
    answer.length = sizeof OkAnswer - 1;
    return QV_OK;
}

uint32_t DeviceStore::Set(const char* request, StoreAnswer& answer) {
    XmlDocument parsed;
    if (!parsed.Parse(request)) return ParseFailure(parsed);
    StoreLock lock;
    const uint32_t opened = Open(lock, true);
    if (opened != QV_OK) return opened;
    XmlDocument* work = NewWorkCopy(document);
    if (work == nullptr) return QV_E_OUT_OF_MEMORY;
    return Commit(work, MergeAtRoot(work, parsed), answer);
}

uint32_t DeviceStore::ApplyFile(const char* path, const char* where, StoreAnswer& answer) {
    StoreFileText text;
    if (ReadStoreFile(path, text) != StoreFileRead) return QV_E_FILE_NOT_READ;
    XmlDocument parsed;
    if (!parsed.Parse(text.data)) return ParseFailure(parsed);
    StoreLock lock;
    const uint32_t opened = Open(lock, true);
    if (opened != QV_OK) return opened;
    XmlDocument* work = NewWorkCopy(document);
    if (work == nullptr) return QV_E_OUT_OF_MEMORY;
    uint32_t result;
    if (where[0] == '\0' || std::strcmp(where, "/") == 0) {
        result = MergeAtRoot(work, parsed);
    } else if (work->root == nullptr) {
        result = QV_E_BAD_TARGET;
    } else {
        // The target must be one element: a path that selects several would leave it to
        // chance which of them the file changes.
        XmlCursor cursor;
        cursor.Attach(work);
        NodeList* targets = cursor.SelectAll(where);
        XmlCursor target;
        if (targets != nullptr && targets->Count() == 1) targets->CopyCurrent(target);
        delete targets;
        result = target.element != nullptr ? MergeAsChild(work, target.element, parsed) : QV_E_BAD_TARGET;
    }
    return Commit(work, result, answer);
}

uint32_t DeviceStore::Get(const char* request, StoreAnswer& answer) {
    XmlDocument parsed;
    if (!parsed.Parse(request)) return ParseFailure(parsed);
    StoreLock lock;
    const uint32_t opened = Open(lock, false);
    if (opened != QV_OK) return opened;
    XmlDocument* out = new (std::nothrow) XmlDocument();
    if (out == nullptr) return QV_E_OUT_OF_MEMORY;
    answer.document = out;
    out->formatFlags = FormatNoDeclaration;
    if (out->NewDocument(parsed.root->name) == nullptr || out->root->name == nullptr) return QV_E_OUT_OF_MEMORY;
    // The answer always has the request's root, so that it is a document; it is empty when
    // the store holds nothing under that name.
    if (document != nullptr && document->root != nullptr && std::strcmp(document->root->name, parsed.root->name) == 0 &&
        !CopyNamed(parsed.root, document, out)) {
        return QV_E_OUT_OF_MEMORY;
    }
    answer.text = out->WriteText(&answer.length, 0);
    return answer.text != nullptr ? QV_OK : QV_E_OUT_OF_MEMORY;
}
