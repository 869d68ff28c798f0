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
#include "xml/tree/NameIndex.h"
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

// A stored level that a Get scans this many elements of for one name is looked up by name.
const uint32_t WideLevel = 32;

// One level of a Get: a request element, the stored element it names and that element's copy in
// the answer; the request child being answered and the stored namesakes found for it so far.
struct GetLevel {
    const XmlElement* request;
    const XmlElement* stored;
    XmlElement* answer;
    XmlElement* lastAnswer;    // the copy's last child: copies are linked after it, no walk
    const XmlElement* wanted;  // the request child being answered
    const XmlElement* found;   // the latest stored child of its name, or null
    NameIndex* index;          // the stored children by name, once a scan was long
    uint32_t entry;            // with the index: the entry of `found`

    void Start(const XmlElement* request_, const XmlElement* stored_, XmlElement* answer_) {
        *this = GetLevel{request_, stored_, answer_, nullptr, request_->firstChild, nullptr, nullptr, NameIndex::None};
    }
    void Finish() {
        delete index;
        index = nullptr;
    }
};

// Links a copy as the last child of the level's answer.
void AppendAnswer(GetLevel& level, XmlElement* copy) {
    copy->parent = level.answer;
    copy->nextSibling = nullptr;
    (level.lastAnswer != nullptr ? level.lastAnswer->nextSibling : level.answer->firstChild) = copy;
    level.answer->text = nullptr;  // an element with children carries no text
    level.lastAnswer = copy;
}

// The stored children by name; null when memory ran out (the scan then goes on walking).
NameIndex* IndexChildren(const XmlElement* parent) {
    NameIndex* index = new (std::nothrow) NameIndex();
    uint32_t count = 0;
    for (const XmlElement* child = parent->firstChild; child != nullptr; child = child->nextSibling) ++count;
    if (index == nullptr || !index->AppendChain(parent->firstChild, &XmlElement::nextSibling, count)) {
        delete index;
        return nullptr;
    }
    return index;
}

// The next stored child named as the request child being answered, after the one found last.
const XmlElement* NextNamesake(GetLevel& level) {
    const char* name = level.wanted->name;
    if (level.index == nullptr) {
        uint32_t passed = 0;
        for (const XmlElement* at = level.found != nullptr ? level.found->nextSibling : level.stored->firstChild;
             at != nullptr; at = at->nextSibling) {
            if (std::strcmp(at->name, name) == 0) return at;
            // Only from the start of a name's search: the index then begins with its first.
            if (++passed == WideLevel && level.found == nullptr) {
                level.index = IndexChildren(level.stored);
                if (level.index != nullptr) break;
            }
        }
        if (level.index == nullptr) return nullptr;
    }
    level.entry = level.found == nullptr ? level.index->First(name) : level.index->Next(level.entry);
    return level.entry != NameIndex::None ? static_cast<const XmlElement*>(level.index->Item(level.entry)) : nullptr;
}

// A copy of `stored` for the answer: its own data only, or its whole subtree.
XmlElement* AnswerCopy(XmlDocument* out, const XmlElement* stored, bool ownDataOnly) {
    return ownDataOnly ? out->CopyElementRecord(stored, true) : out->CopySubtree(stored, true);
}

// Copies into `out` (below its root) the stored elements that the request's tree names: the
// whole stored subtree for a request element without children, otherwise the stored element's
// own data and, below it, what the request's children name. False when memory ran out.
bool CopyNamed(const XmlElement* requestRoot, XmlDocument* store, XmlDocument* out) {
    XmlCursor destination;
    XmlCursor from;
    destination.Place(out, out->root);
    from.Place(store, store->root);
    if (!CopyElementData(from, &destination)) return false;
    // The parser admits XmlMaxDepth levels, so the request never has more.
    GetLevel stack[XmlMaxDepth + 1];
    int top = 0;
    stack[0].Start(requestRoot, store->root, out->root);
    if (requestRoot->firstChild == nullptr) {
        for (const XmlElement* child = store->root->firstChild; child != nullptr; child = child->nextSibling) {
            XmlElement* copy = out->CopySubtree(child, true);
            if (copy == nullptr) return false;
            AppendAnswer(stack[0], copy);
        }
        return true;
    }
    bool ok = true;
    while (ok && top >= 0) {
        GetLevel& level = stack[top];
        if (level.wanted == nullptr) {
            level.Finish();
            --top;
            continue;
        }
        const XmlElement* next = NextNamesake(level);
        level.found = next;
        if (next == nullptr) {
            level.wanted = level.wanted->nextSibling;
            continue;
        }
        const bool deeper = level.wanted->firstChild != nullptr && top + 1 <= XmlMaxDepth;
        XmlElement* copy = AnswerCopy(out, next, deeper);
        ok = copy != nullptr;
        if (!ok) break;
        AppendAnswer(level, copy);
        if (deeper) stack[++top].Start(level.wanted, next, copy);
    }
    for (; top >= 0; --top) stack[top].Finish();
    return ok;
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
