// Cursors on an XmlDocument: moves, depth-first walks, attribute iteration, editing and deep
// copies, the visitor-driven merge, and the entry points of path queries.
//
// A cursor owns nothing; it is copied by value and stays usable while its element is in the
// tree. Impossible moves return false and leave the cursor as it was.
#pragma once

#include <cstdint>

#include "xml/XmlDocument.h"

namespace klxqv {

struct NodeList;  // xml/xpath/NodeList.h

// The one shared, read-only empty string that means "nothing stored". Never written or freed.
extern const char XmlEmptyString[1];

// Results of BeginWalk and WalkNext.
enum XmlWalk : int {
    WalkDone = 0,   // the walk is over; the cursor is on its starting element
    WalkEnter = 1,  // the cursor moved onto an element not visited before
    WalkLeave = 2,  // the element under the cursor, with its subtree, is finished
};

// Where the insert operations put the new element, relative to the current one. Scoped, so
// that its short names meet no name of the caller's: InsertPosition::LastChild.
enum class InsertPosition : uint32_t {
    After = 0,         // next sibling of the current element
    FirstSibling = 1,  // first child of the current element's parent
    LastSibling = 2,   // last of the current element's sibling chain
    FirstChild = 3,    // first child of the current element (depth + 1)
    LastChild = 4,     // last child of the current element (depth + 1)
};

// Answers of a merge visitor.
enum MergeFlag : uint32_t {
    MergeAccept = 0x001,
    MergeCopy = 0x002,
    MergeSkipChildren = 0x004,
    MergeCreatePath = 0x008,
    MergeFallback = 0x010,
    MergeRemove = 0x020,
    MergeRemoveChildren = 0x040,
    MergeStop = 0x080,
    MergeKeepSource = 0x100,
    MergeKeepTemplate = 0x200,
    MergeKeepDestination = 0x400,
    // In the step flags: the destination scan asks the visitor only about the destination
    // elements that have the source element's name, in their order. For a visitor that answers
    // 0 to every other element nothing changes but the time: a wide level is looked up by name
    // instead of scanned. The callbacks must then leave the destination's elements in place
    // (the merge's own insertions and removals are followed).
    MergeByName = 0x800,
};

// A document and one of its elements.
struct XmlNodeRef {
    XmlDocument* document;  // or null
    XmlElement* element;    // an element of document, or null

    // Both fields null.
    XmlNodeRef();
    // On the document's root (null when the document is null or empty); resets the
    // document's pathErrorCode to 0.
    explicit XmlNodeRef(XmlDocument* document);

    // The current element, or null.
    XmlElement* Element() const { return element; }
    // The current element's name; "" (never null) without an element.
    const char* Name() const;
    // The current element's text, or null.
    const char* Text() const;
    // True when there is a current element with a first child.
    bool HasChildren() const;
    // The first byte after the element's six fields (its user area), or null.
    void* UserData() const;
};

struct XmlCursor;
// Merge visitor: (source, template/destination/null, context) -> MergeFlag bits.
typedef uint32_t (*MergeVisitor)(XmlCursor* source, XmlCursor* other, uint32_t context);
// Merge copy callback: copies the source element's data onto the destination's element.
typedef bool (*CopyCallback)(const XmlNodeRef& source, XmlCursor* destination);

// A position in a document: an element, its depth below where the cursor was placed, the state
// of a walk and of an attribute iteration.
struct XmlCursor : XmlNodeRef {
    int16_t depth;           // levels below the element the cursor was placed on
    int16_t walkBase;        // depth at which the current walk began
    int16_t walkDown;        // non-zero: the next WalkNext tries to descend
    // Times the walk has gone a whole 65,536 levels below its start (where depth equals
    // walkBase again), so that it knows the start even when depth wraps. Fills the padding
    // before `attribute`: the other fields keep their places and the cursor its size.
    uint16_t walkWraps;
    XmlAttribute* attribute; // current attribute of an attribute iteration, or null

    // ---- Placing (Cursor.cpp) ----
    XmlCursor();
    // Stands on `element` of `document` at depth 0; walk state and attribute stay.
    void Place(XmlDocument* document, XmlElement* element);
    // On the document's root at depth 0; false (cursor unchanged) without a root.
    bool Attach(XmlDocument* document);
    // Copies document, element, depth and attribute; the walk state stays.
    void CopyPosition(const XmlCursor& other);

    // ---- Moves ----
    bool MoveToRoot();          // depth 0 in every case; false without a root
    bool MoveToFirstChild();    // depth + 1
    bool MoveToNextSibling();   // same depth
    bool MoveToParent();        // depth - 1
    bool MoveToFirstSibling();  // always true

    // ---- Walks (stackless: parent links, and depth against walkBase with walkWraps) ----
    // Starts a depth-first walk below the current element: WalkEnter on its first child, or
    // WalkDone (cursor unmoved) when it has none.
    XmlWalk BeginWalk();
    // The next step: WalkEnter on an element not yet visited, WalkLeave when the element under
    // the cursor is finished, WalkDone back on the starting element (a further call restarts).
    XmlWalk WalkNext();

    // ---- Attributes (the iteration position survives moves) ----
    // The current attribute's name and value; false (outputs untouched) when there is none.
    bool CurrentAttribute(const char** name, const char** value) const;
    // Starts at the current element's first attribute; false without one (or without element).
    bool FirstAttribute(const char** name, const char** value);
    // Steps to the next attribute; false at the end of the chain and after it.
    bool NextAttribute(const char** name, const char** value);

    // ---- Queries ----
    int16_t Depth() const { return depth; }     // levels below the element the cursor was placed on
    bool AtStart() const { return depth == 0; }  // on the element the cursor was placed on
    // True when both cursors stand on the same element (both null counts as equal).
    bool IsSameElement(XmlCursor other) const { return element == other.element; }

    // ---- Editing (Edit.cpp) ----

    // True when InsertElement would accept an element at `position`: a current element, a
    // known position, and for the sibling positions a nonzero depth and a parent.
    bool CanInsert(InsertPosition position) const;
    // Links a detached element of this document at `position` and moves onto it (depth + 1 for
    // the child positions, whose parent loses its text). False, nothing changed, when refused.
    bool InsertElement(XmlElement* element, InsertPosition position);
    // Inserts a deep copy of the source's current element (strings copied across documents).
    // False when refused or out of memory; nothing is left over in the pools.
    bool InsertCopy(const XmlCursor& source, InsertPosition position);
    // Inserts a new element named by a pool copy of `name`. False for a null or empty name,
    // when refused or out of memory.
    bool InsertNewElement(const char* name, InsertPosition position);
    // Unlinks the current element (not at depth 0, not the root) and frees its attributes and
    // descendants; the cursor stays on the detached record, whose parent and next sibling
    // links still lead on. Move on from it before inserting siblings there.
    void RemoveElement();
    // Frees all descendants of the current element; its text and attributes stay.
    void RemoveChildren();
    // The value of the first attribute named `name`, or null.
    const char* GetAttribute(const char* name) const;
    // The value on the current element or its nearest ancestor that has it, or null.
    const char* FindInheritedAttribute(const char* name) const;
    // Renames to a pool copy of `name`. Returns the stored name; `name` itself without an
    // element or for null; "" (name kept) for an empty name; null when out of memory.
    const char* SetName(const char* name);
    // Sets the text to a pool copy of `text` (null or "" clears it). Returns the stored text;
    // "" for a cleared text and when refused (no element, or it has children); null when out
    // of memory (the text stays).
    const char* SetText(const char* text);
    // Clears the current element's text.
    void ClearText();
    // Sets, adds (at the end) or, for a null value, removes an attribute. With copyStrings the
    // strings are pool copies (an equal value is kept as it is), otherwise the pointers are
    // stored. Returns the stored value, "" after a removal, null without an element or when
    // out of memory (nothing changed).
    const char* StoreAttribute(const char* name, const char* value, bool copyStrings);
    // StoreAttribute with copyStrings; null without a current element.
    const char* SetAttribute(const char* name, const char* value);
    // Removes the first attribute named `name`; later ones of that name stay.
    void RemoveAttribute(const char* name);
    // Takes the named attribute over from the source's element: across documents as a copy
    // (removed here when the source lacks it, then ""), within one document shared (null,
    // nothing changed, when the source lacks it). Null without a current element.
    const char* CopyAttribute(const XmlCursor& source, const char* name);
    // Takes the source element's text over as SetText does; its own text when both stand on
    // one element; null when either has no element or out of memory.
    const char* CopyText(const XmlCursor& source);

    // ---- Merge (Merge.cpp) ----

    // Merges the subtree below source's element into this cursor's subtree, as the visitor
    // decides. True when the walk ran to its end or stopped on MergeStop; false when refused
    // (no element, no visitor, a template without an element, or this cursor and source on one
    // ancestor line of one document) or when a missing element could not be created (the
    // creation stops at the first level that fails; the cursors are brought back all the same).
    // The visitor sees (source, template, context) in the template scan, (source, null,
    // context) for a plain visit and (source, this, 0) in the destination scan.
    bool Merge(XmlCursor& source, XmlCursor* templateCursor, MergeVisitor visitor, CopyCallback copy,
               uint32_t context);

    // ---- Path queries (xml/xpath) ----

    // A cursor on the first element the expression selects, or an empty cursor.
    XmlCursor SelectFirst(const char* expression);
    // A new list of the selected elements (empty on no match), or null when the expression
    // does not compile. The caller deletes it before the document is cleared.
    NodeList* SelectAll(const char* expression);
};

// The default copy callback of Merge: the source's text and every attribute. False when
// either side has no element or a copy was refused.
bool CopyElementData(const XmlNodeRef& source, XmlCursor* destination);
// The attribute half of CopyElementData: StoreAttribute on the destination for each source
// attribute in order (strings copied across documents), an element with many attributes
// looked up by name. False when either side has no element or a copy was refused.
bool CopyAttributes(const XmlNodeRef& source, XmlCursor* destination);

}  // namespace klxqv
