// The document model of the XML toolkit: XmlDocument with its pooled storage, the element and
// attribute records, the in-place parser and the two-pass writer.
//
// All strings are NUL-terminated byte strings. A document owns every block, record and string
// of its tree; records and strings come from two chains of pooled blocks and are never freed
// one by one. Failures are reported by results (false or null) and, for parsing, by a numbered
// code kept in the document. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klxqv {

struct XmlDocument;
struct XmlCursor;  // xml/tree/XmlCursor.h
struct XmlElement;

// One attribute. While the record is free, `next` links the free list.
struct XmlAttribute {
    const char* name;    // NUL-terminated
    const char* value;   // NUL-terminated, entities decoded
    XmlAttribute* next;  // the element's next attribute, or null
};

// One element. While the record is free, `nextSibling` links the free list.
// A user area of the document's chosen size follows the six fields (see UserData).
struct XmlElement {
    const char* name;  // NUL-terminated
    const char* text;  // null when the element has no character content
    XmlAttribute* attributes;  // the first attribute, or null
    XmlElement* firstChild;    // null without children
    XmlElement* nextSibling;   // null for the last child
    XmlElement* parent;  // null for the root
};

// The record of a path-query node list; lives in the record pool, its cursor on the heap.
struct NodeEntry {
    NodeEntry* next;    // toward the list's last entry, or null
    NodeEntry* prev;    // toward the list's first entry, or null
    XmlCursor* cursor;  // on the selected element
};

// The header of one pool block; the data area follows it directly.
struct PoolBlock {
    uint32_t capacity;  // bytes in the data area, a multiple of 256
    uint32_t used;      // bytes handed out from the start of the data area
    PoolBlock* next;    // the block that was the chain's head before this one

    // The first byte of the data area.
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

// Text-format bits of formatFlags: found by the parser, followed by the writer.
enum XmlFormat : uint16_t {
    FormatLineBreaks = 0x01,     // line breaks are written
    FormatCrLf = 0x02,           // a line break is CR LF (with FormatLineBreaks)
    FormatTabIndent = 0x04,      // one tab per level
    FormatSpaceIndent = 0x08,    // one space per level (tabs win when both are set)
    FormatBom = 0x10,            // the text starts with EF BB BF
    FormatNoDeclaration = 0x20,  // the writer leaves the XML declaration out (never set by the parser)
};

// Codes of parseErrorCode; ParseError() gives their messages.
enum XmlParseError : int32_t {
    ParseNoError = 0,
    ParseIncomplete = 1,              // "Incomplete XML document"
    ParseTooDeep = 2,                 // "Tree is too deep"
    ParseUnexpectedEndTag = 3,        // "Unexpected end tag"
    ParseMissingRoot = 4,             // "Missing root tag" (never raised)
    ParseUnterminatedTag = 5,         // "Unterminated tag"
    ParseMismatchedEndTag = 6,        // "Mismatched end tag"
    ParseUnterminatedComment = 7,     // "Unterminated comment"
    ParseUnterminatedAttribute = 8,   // "Unterminated attribute"
    ParseMissingAttributeName = 9,    // "Missing attribute name" (never raised)
    ParseMissingAttributeValue = 10,  // "Missing attribute value"
    ParseMemoryError = 11,            // "Internal memory error"
    ParseInvalidTagSyntax = 12,       // "Invalid tag syntax"
    ParseUnterminatedCData = 13,      // no message of its own: "Unknown error"
    ParseFileNotRead = 14,            // "Cannot read file" (ParseFile only)
};

// The writer's output routine for one pass: the document, the bytes, their count.
typedef void (*XmlSink)(XmlDocument* document, const char* bytes, uint32_t count);

// The deepest nesting the parser accepts, and the size of its table of open elements.
enum : int { XmlMaxDepth = 64 };

// A document: its tree, the pools that its records and strings come from, and what the parser
// found and the writer follows.
struct XmlDocument {
    // Fields, in this order.
    XmlSink sink;               // the writer's sink of its current pass
    XmlElement* root;           // null while the document is empty
    char* outputBuffer;         // the text of the latest WriteText (LocalAlloc), or null
    char* outputPos;            // the writer's write position inside outputBuffer
    uint32_t count;             // writer: bytes measured; after a failed parse: the offset
    uint16_t formatFlags;       // XmlFormat bits of the last parsed text
    uint16_t elementSize;       // bytes of one element record, user area included
    PoolBlock* stringPool;      // newest block of the string chain
    PoolBlock* recordPool;      // newest block of the record chain
    XmlElement* freeElements;   // free element records, through nextSibling
    NodeEntry* freeNodeEntries; // free node entries, through next
    XmlAttribute* freeAttributes;  // free attribute records, through next
    int32_t parseErrorCode;     // code of the last parse failure (XmlParseError)
    int32_t pathErrorCode;      // code of the last path query (see xml/xpath)

    // ---- Construction and teardown (Storage.cpp) ----

    // An empty document whose element records have no user area.
    XmlDocument();
    // An empty document whose element records carry `userAreaSize` bytes for the caller,
    // rounded up to the record alignment.
    explicit XmlDocument(uint16_t userAreaSize);
    // Releases everything (Clear).
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Releases every block and the output text; the tree is gone. Keeps formatFlags,
    // elementSize, count and the error codes.
    void Clear();
    // Clear, then a root element named by a pool copy of `rootName`. Returns the stored name,
    // or null when no element (root stays null) or no name copy (root has a null name) was had.
    const char* NewDocument(const char* rootName);
    // Clear, then a text buffer of n + 1 bytes (NUL at n) as the first string allocation and a
    // record block of n bytes. Returns the buffer, or null when it was not had.
    char* PrepareText(uint32_t n);
    // Copies every string the tree uses into a fresh string pool and releases the old one.
    // True on success (or without a root); false when memory ran out, the old pool then kept.
    bool Compact();

    // ---- Records ----

    // A cleared element record (free list first, then the record pool); null when refused.
    XmlElement* AllocElement();
    // A cleared attribute record; null when refused.
    XmlAttribute* AllocAttribute();
    // A node entry with a new default heap cursor (the cursor may be null when the heap
    // refused); null when no entry was had. Defined with the node lists (xml/xpath).
    NodeEntry* AllocNodeEntry();
    // Puts the record on its free list; nothing else changes (unlink it first).
    void FreeElement(XmlElement* element);
    void FreeAttribute(XmlAttribute* attribute);  // as FreeElement
    // Pushes the entry onto freeNodeEntries; its cursor is not released here.
    void FreeNodeEntry(NodeEntry* entry);
    // Moves the element's whole attribute chain to the front of the free list.
    void FreeAttributes(XmlElement* element);
    // Returns every descendant (with its attributes) to the free lists; firstChild becomes null.
    void FreeSubtree(XmlElement* element);

    // ---- Strings and raw memory ----

    // `size` bytes from the string pool, or null.
    char* AllocString(uint32_t size);
    // A pool copy of s with its NUL, or null.
    char* CopyString(const char* s);
    // `size` bytes from the chain *chain (first fit from the newest block, then a new block by
    // the growth rule), or null.
    void* PoolAlloc(uint32_t size, PoolBlock** chain);
    // A block with a data area of `size` rounded up to 256, or null.
    static PoolBlock* NewBlock(uint32_t size);

    // ---- Parser (Parser.cpp) ----

    // Parses a NUL-terminated text into a new tree. False on failure: parseErrorCode and count
    // (the byte offset) tell why and where, root is null.
    bool Parse(const char* text);
    // Parses the `length` bytes at text (no terminator needed) into a new tree, as Parse would
    // parse them; a NUL byte among them ends the text there, so the bytes after it are read no
    // more than those after a terminator. False on failure, as Parse.
    bool Parse(const char* text, size_t length);
    // Parses the file at `path`, read straight into the document's text buffer, as Parse(text,
    // length) would parse its bytes. False on failure: ParseFileNotRead (count 0) when the file
    // cannot be opened or read (missing, a directory, no permission, a read error), otherwise
    // as Parse.
    bool ParseFile(const char* path);
    // As Parse(text, length), but formatFlags are left as they were: for a caller that only asks
    // whether the text parses. False on failure, as Parse.
    bool ParseWithoutLayout(const char* text, size_t length);
    // The message of parseErrorCode ("Unknown error" for a code outside the table).
    const char* ParseError() const;
    // Scans character data up to `terminator` or the end, decoding the five entities in place.
    // Returns the terminator (position then just after it) or NUL (position on the end).
    static char ScanText(char*& position, char terminator);
    // Scans a name, terminates it in place, skips whitespace after it; returns the byte that
    // ended the name, or the first byte after the whitespace. Position stays on that byte.
    static char ScanName(char*& position);
    // Sets formatFlags from the byte-order mark and the first three tags of the text.
    void SniffFormat(const char* text);

    // ---- Writer (Writer.cpp) ----

    // Writes the tree in two passes into one new block: `headroom` unwritten bytes, the text,
    // a NUL. Stores the text's length in *length when given. Returns the block (owned by the
    // document until the next WriteText or Clear), or null when refused or without a root.
    char* WriteText(uint32_t* length, uint32_t headroom);
    // Writes the tree from root through the current sink.
    void WriteTree();
    // Writes s through the sink with & < > " ' replaced; CDATA sections pass unchanged.
    void WriteEscaped(const char* s);
    // The sink of the first pass: adds `count` to the document's count.
    static void MeasureSink(XmlDocument* document, const char* bytes, uint32_t count);
    // The sink of the second pass: copies the bytes to outputPos and advances it.
    static void CopySink(XmlDocument* document, const char* bytes, uint32_t count);
    // Hands `count` bytes, or the NUL-terminated s, to the current sink.
    void Emit(const char* bytes, uint32_t count);
    void EmitString(const char* s);  // as Emit

    // ---- Element records and copies (xml/tree/Copy.cpp) ----

    // A detached copy of one record: name, text and attributes; no links, no user area.
    XmlElement* CopyElementRecord(const XmlElement* source, bool copyStrings);
    // A detached deep copy of source and its descendants (not its siblings); null on failure.
    XmlElement* CopySubtree(const XmlElement* source, bool copyStrings);
    // The root's name, or null without a root.
    const char* RootName() const;

    // ---- Path queries (xml/xpath) ----

    // The message of pathErrorCode ("Unknown error" for a code outside the table).
    const char* PathError() const;
};

}  // namespace klxqv
