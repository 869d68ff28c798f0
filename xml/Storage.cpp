// Document storage: the two chains of pooled blocks, the record free lists, and the
// whole-document operations built on them.
#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "xml/XmlDocument.h"

namespace klxqv {

namespace {

// Records of the record pool are multiples of the pointer size, so every record stays aligned
// (4 bytes on the 32-bit target, 8 on 64-bit Linux).
constexpr uint32_t RecordAlignment = sizeof(void*);
constexpr uint32_t BlockGranule = 256;
// The largest data area a block can have: the rounded size must still fit in 32 bits.
constexpr uint32_t MaxBlockSize = 0xFFFFFFFFu - (BlockGranule - 1);

static_assert(sizeof(XmlAttribute) % RecordAlignment == 0, "attribute records stay aligned");
static_assert(sizeof(NodeEntry) % RecordAlignment == 0, "node entries stay aligned");
static_assert(sizeof(XmlElement) % RecordAlignment == 0, "element records stay aligned");
static_assert(sizeof(PoolBlock) % RecordAlignment == 0, "the data area stays aligned");

uint16_t ElementSizeFor(uint16_t userAreaSize) {
    uint32_t area = (uint32_t(userAreaSize) + RecordAlignment - 1) & ~(RecordAlignment - 1);
    return uint16_t(sizeof(XmlElement) + area);
}

void ReleaseChain(PoolBlock* block) {
    while (block != nullptr) {
        PoolBlock* next = block->next;
        Platform::LocalFree(block);
        block = next;
    }
}

// Pre-order successor of `element` inside the subtree of `top` (its siblings excluded):
// the first child, else the next sibling, else the next sibling of the nearest ancestor
// that has one. Null when the walk is back at `top`. Parent links lead the way up, so the
// walk needs no table of ancestors and handles any depth.
XmlElement* NextInSubtree(XmlElement* element, const XmlElement* top) {
    if (element->firstChild != nullptr) return element->firstChild;
    while (element != top) {
        if (element->nextSibling != nullptr) return element->nextSibling;
        element = element->parent;
    }
    return nullptr;
}

uint32_t StringBytes(const char* s) { return s != nullptr ? uint32_t(std::strlen(s)) + 1 : 0; }

// NewBlock with the platform's allocation flags.
PoolBlock* MakeBlock(uint32_t size, uint32_t flags) {
    if (size > MaxBlockSize) return nullptr;
    uint32_t capacity = (size + BlockGranule - 1) & ~(BlockGranule - 1);
    void* memory = Platform::LocalAlloc(flags, sizeof(PoolBlock) + size_t(capacity));
    if (memory == nullptr) return nullptr;
    PoolBlock* block = static_cast<PoolBlock*>(memory);
    block->capacity = capacity;
    block->used = 0;
    block->next = nullptr;
    return block;
}

}  // namespace

// ---- Construction and teardown ----

XmlDocument::XmlDocument() : XmlDocument(uint16_t(0)) {}

XmlDocument::XmlDocument(uint16_t userAreaSize)
    : sink(nullptr),
      root(nullptr),
      outputBuffer(nullptr),
      outputPos(nullptr),
      count(0),
      formatFlags(0),
      elementSize(ElementSizeFor(userAreaSize)),
      stringPool(nullptr),
      recordPool(nullptr),
      freeElements(nullptr),
      freeNodeEntries(nullptr),
      freeAttributes(nullptr),
      parseErrorCode(0),
      pathErrorCode(0) {}

XmlDocument::~XmlDocument() { Clear(); }

void XmlDocument::Clear() {
    ReleaseChain(stringPool);
    ReleaseChain(recordPool);
    if (outputBuffer != nullptr) Platform::LocalFree(outputBuffer);
    outputBuffer = nullptr;
    outputPos = nullptr;
    stringPool = nullptr;
    recordPool = nullptr;
    root = nullptr;
    freeElements = nullptr;
    freeNodeEntries = nullptr;
    freeAttributes = nullptr;
}

const char* XmlDocument::NewDocument(const char* rootName) {
    Clear();
    root = AllocElement();
    if (root == nullptr) return nullptr;
    root->name = CopyString(rootName);
    return root->name;
}

char* XmlDocument::PrepareText(uint32_t n) {
    Clear();
    if (n >= MaxBlockSize) return nullptr;
    // The block AllocString would make for the empty chain, asked for as one the copy of the
    // text fills whole, so that a fresh one gets its pages at once.
    stringPool = MakeBlock(n + 1, Platform::LocalFill);
    if (stringPool == nullptr) return nullptr;
    char* buffer = AllocString(n + 1);
    buffer[n] = '\0';
    // A record block about as large as the text; a refusal here is not fatal, the record
    // pool then starts with the ordinary growth rule.
    recordPool = NewBlock(n);
    return buffer;
}

// Copies every string of the tree into one fresh block sized to hold them all, so that the
// copy cannot fail half-way: when that block is refused, nothing has changed.
bool XmlDocument::Compact() {
    if (root == nullptr) return true;

    uint64_t total = 0;
    for (XmlElement* e = root; e != nullptr; e = NextInSubtree(e, root)) {
        total += StringBytes(e->name) + StringBytes(e->text);
        for (XmlAttribute* a = e->attributes; a != nullptr; a = a->next)
            total += StringBytes(a->name) + StringBytes(a->value);
    }
    if (total > MaxBlockSize) return false;

    PoolBlock* fresh = NewBlock(total == 0 ? 1 : uint32_t(total));
    if (fresh == nullptr) return false;
    PoolBlock* old = stringPool;
    stringPool = fresh;

    // Every copy below fits the fresh block, so CopyString cannot fail here.
    for (XmlElement* e = root; e != nullptr; e = NextInSubtree(e, root)) {
        if (e->name != nullptr) e->name = CopyString(e->name);
        if (e->text != nullptr) e->text = CopyString(e->text);
        for (XmlAttribute* a = e->attributes; a != nullptr; a = a->next) {
            if (a->name != nullptr) a->name = CopyString(a->name);
            if (a->value != nullptr) a->value = CopyString(a->value);
        }
    }
    ReleaseChain(old);
    return true;
}

// ---- Records ----

XmlElement* XmlDocument::AllocElement() {
    XmlElement* element = freeElements;
    if (element != nullptr) {
        freeElements = element->nextSibling;
    } else {
        element = static_cast<XmlElement*>(PoolAlloc(elementSize, &recordPool));
        if (element == nullptr) return nullptr;
    }
    element->name = nullptr;
    element->text = nullptr;
    element->attributes = nullptr;
    element->firstChild = nullptr;
    element->nextSibling = nullptr;
    element->parent = nullptr;
    // The first four bytes of a user area start cleared; the rest keep what they held.
    uint32_t area = elementSize - uint32_t(sizeof(XmlElement));
    if (area != 0) std::memset(element + 1, 0, area < 4 ? area : 4);
    return element;
}

XmlAttribute* XmlDocument::AllocAttribute() {
    XmlAttribute* attribute = freeAttributes;
    if (attribute != nullptr) {
        freeAttributes = attribute->next;
    } else {
        attribute = static_cast<XmlAttribute*>(PoolAlloc(sizeof(XmlAttribute), &recordPool));
        if (attribute == nullptr) return nullptr;
    }
    attribute->name = nullptr;
    attribute->value = nullptr;
    attribute->next = nullptr;
    return attribute;
}

void XmlDocument::FreeElement(XmlElement* element) {
    element->nextSibling = freeElements;
    freeElements = element;
}

void XmlDocument::FreeAttribute(XmlAttribute* attribute) {
    attribute->next = freeAttributes;
    freeAttributes = attribute;
}

void XmlDocument::FreeAttributes(XmlElement* element) {
    XmlAttribute* first = element->attributes;
    if (first == nullptr) return;
    XmlAttribute* last = first;
    while (last->next != nullptr) last = last->next;
    last->next = freeAttributes;
    freeAttributes = first;
    element->attributes = nullptr;
}

// Depth first; each sibling chain, already linked through nextSibling, joins the free list in
// one splice once all its members' children are on it. Parent links are the way back up.
void XmlDocument::FreeSubtree(XmlElement* element) {
    XmlElement* current = element;
    bool descend = true;
    for (;;) {
        if (descend && current->firstChild != nullptr) {
            current = current->firstChild;
            FreeAttributes(current);
            continue;
        }
        if (current == element) break;
        if (current->nextSibling != nullptr) {
            current = current->nextSibling;
            FreeAttributes(current);
            descend = true;
            continue;
        }
        XmlElement* parent = current->parent;
        current->nextSibling = freeElements;
        freeElements = parent->firstChild;
        current = parent;
        descend = false;
    }
    element->firstChild = nullptr;
}

// ---- Strings and raw memory ----

char* XmlDocument::AllocString(uint32_t size) {
    return static_cast<char*>(PoolAlloc(size, &stringPool));
}

char* XmlDocument::CopyString(const char* s) {
    if (s == nullptr) return nullptr;
    size_t length = std::strlen(s);
    if (length >= MaxBlockSize) return nullptr;
    char* copy = AllocString(uint32_t(length) + 1);
    if (copy != nullptr) std::memcpy(copy, s, length + 1);
    return copy;
}

void* XmlDocument::PoolAlloc(uint32_t size, PoolBlock** chain) {
    PoolBlock* head = *chain;
    uint32_t blocks = 0;
    for (PoolBlock* block = head; block != nullptr; block = block->next, ++blocks) {
        if (block->capacity - block->used >= size) {
            char* start = block->Data() + block->used;
            block->used += size;
            return start;
        }
    }

    // Growth rule: 256 for the first block, half the head for the second, then 1.5 times it.
    uint64_t grow = blocks == 0   ? BlockGranule
                    : blocks == 1 ? head->capacity / 2
                                  : uint64_t(head->capacity) * 3 / 2;
    if (grow < size) grow = size;
    if (grow > MaxBlockSize) grow = MaxBlockSize;
    if (grow < size) return nullptr;

    PoolBlock* block = NewBlock(uint32_t(grow));
    if (block == nullptr) return nullptr;
    block->next = head;
    *chain = block;
    block->used = size;
    return block->Data();
}

PoolBlock* XmlDocument::NewBlock(uint32_t size) { return MakeBlock(size, Platform::LocalFixed); }

}  // namespace klxqv
