// The record layouts of the document model, held at compile time.
//
// On the 32-bit Windows target the records have exactly the sizes the library is built around:
// a pool block header of three 32-bit words, an element record of six pointers (24 bytes),
// attribute and node-list records of three pointers (12 bytes). On 64-bit targets every pointer
// field is pointer-sized and the block header is two 32-bit words and a pointer. Either way all
// record sizes are multiples of the record alignment, so records carved one after another from
// a block's data area stay aligned.
#include <cstddef>
#include <cstdint>

#include "xml/XmlDocument.h"

namespace klxqv {

namespace {

constexpr size_t kPointer = sizeof(void*);

static_assert(kPointer == 4 || kPointer == 8, "records are laid out for 32-bit or 64-bit pointers");

// Field order is part of the layout: the free lists link through a fixed field of each record.
static_assert(offsetof(XmlElement, name) == 0 * kPointer, "XmlElement field order");
static_assert(offsetof(XmlElement, text) == 1 * kPointer, "XmlElement field order");
static_assert(offsetof(XmlElement, attributes) == 2 * kPointer, "XmlElement field order");
static_assert(offsetof(XmlElement, firstChild) == 3 * kPointer, "XmlElement field order");
static_assert(offsetof(XmlElement, nextSibling) == 4 * kPointer, "XmlElement field order");
static_assert(offsetof(XmlElement, parent) == 5 * kPointer, "XmlElement field order");
static_assert(sizeof(XmlElement) == 6 * kPointer, "an element record is six pointers");

static_assert(offsetof(XmlAttribute, name) == 0 * kPointer, "XmlAttribute field order");
static_assert(offsetof(XmlAttribute, value) == 1 * kPointer, "XmlAttribute field order");
static_assert(offsetof(XmlAttribute, next) == 2 * kPointer, "XmlAttribute field order");
static_assert(sizeof(XmlAttribute) == 3 * kPointer, "an attribute record is three pointers");

static_assert(offsetof(NodeEntry, next) == 0, "NodeEntry links its free list through its first field");
static_assert(sizeof(NodeEntry) == 3 * kPointer, "a node entry is three pointers");

static_assert(offsetof(PoolBlock, capacity) == 0, "PoolBlock field order");
static_assert(offsetof(PoolBlock, used) == 4, "PoolBlock field order");
static_assert(offsetof(PoolBlock, next) == 8, "PoolBlock field order");

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit target.
static_assert(sizeof(PoolBlock) == 12, "a pool block header is three 32-bit words");
static_assert(sizeof(XmlElement) == 24, "an element record is 24 bytes");
static_assert(sizeof(XmlAttribute) == 12, "an attribute record is 12 bytes");
static_assert(sizeof(NodeEntry) == 12, "a node entry is 12 bytes");
#else
static_assert(sizeof(PoolBlock) == 16, "a pool block header is two 32-bit words and a pointer");
#endif

// The data area starts right after the header and keeps the alignment records need.
static_assert(sizeof(PoolBlock) % alignof(XmlElement) == 0, "records in a block's data area are aligned");
static_assert(sizeof(XmlElement) % alignof(XmlElement) == 0 && sizeof(XmlAttribute) % alignof(XmlElement) == 0 &&
                  sizeof(NodeEntry) % alignof(XmlElement) == 0,
              "record sizes are multiples of the record alignment");

}  // namespace

}  // namespace klxqv
