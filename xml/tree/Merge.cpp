// The visitor-driven merge of a source subtree into a destination subtree, and its default
// copy callback.
//
// The merge runs in phases, one function each: move the source to the next element of its walk,
// visit it (a scan of the template's level, or the source alone), bring the destination to the
// source's level and scan it, create what the destination lacks, and at the end bring the
// cursors back. Levels are counted in full beside the cursors' 16-bit depths, so that a tree of
// any depth is merged whole; a wide destination level is looked up by name (MergeByName).
#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "xml/tree/NameIndex.h"
#include "xml/tree/XmlCursor.h"

namespace klxqv {

namespace {

// A walk along a level that passes this many elements builds the level's name index; an
// element with this many attributes has them copied through one.
const uint32_t WideLevel = 32;
const uint32_t WideAttributes = 32;
// How many names ahead of its lookup a wide copy fetches a name's slot.
const uint32_t LookAhead = NameIndex::LookAhead;

const char* NameOf(const XmlElement* element) { return element->name != nullptr ? element->name : ""; }

bool SameName(const XmlElement* element, const char* name) { return std::strcmp(NameOf(element), name) == 0; }

// True when a and b are one element or one is an ancestor of the other.
bool OnOneLine(const XmlElement* a, const XmlElement* b) {
    for (const XmlElement* at = a; at != nullptr; at = at->parent) {
        if (at == b) return true;
    }
    for (const XmlElement* at = b; at != nullptr; at = at->parent) {
        if (at == a) return true;
    }
    return false;
}

// One of the merge's cursors with its level below its starting element counted in full. The
// cursor's 16-bit depth wraps in a deep tree; the merge reads the level after every move it
// makes and after every callback, so the change since the last reading is a small step.
struct TrackedCursor {
    XmlCursor* cursor = nullptr;
    int64_t level = 0;
    int16_t lastDepth = 0;

    void Start(XmlCursor* on) {
        cursor = on;
        lastDepth = on != nullptr ? on->depth : 0;
    }
    int64_t Level() {
        level += static_cast<int16_t>(cursor->depth - lastDepth);
        lastDepth = cursor->depth;
        return level;
    }
    // Up to the starting level again (or as far as the parent links lead).
    void ClimbBack() {
        while (Level() > 0 && cursor->MoveToParent()) {
        }
    }
};

// The name index of one destination level, on a stack ordered by level.
struct LevelIndex {
    NameIndex names;
    const XmlElement* parent;  // whose children are indexed
    int64_t level;             // their level below the destination's starting element
    uint64_t serial;           // tells this index from any before it, which had another seed
    LevelIndex* below;
};

// The indexes of the destination levels on the walk's current path. A level's index holds while
// the walk is on that level or below it; once the walk is back above it, it belongs to an
// element that the walk has left and is dropped.
class LevelIndexes {
public:
    LevelIndexes() = default;
    LevelIndexes(const LevelIndexes&) = delete;
    LevelIndexes& operator=(const LevelIndexes&) = delete;
    ~LevelIndexes() {
        while (top != nullptr) Pop();
    }

    // The index of the children of `parent` at `level`, or null.
    LevelIndex* Find(int64_t level, const XmlElement* parent) {
        DropBelow(level);
        if (top != nullptr && top->level == level && top->parent != parent) Pop();
        return top != nullptr && top->level == level ? top : nullptr;
    }
    // A new index of the children of `parent` at `level`; null when memory ran out.
    LevelIndex* Build(int64_t level, XmlElement* parent) {
        DropBelow(level - 1);
        LevelIndex* index = new (std::nothrow) LevelIndex();
        if (index == nullptr) return nullptr;
        index->parent = parent;
        index->level = level;
        index->serial = ++serials;
        index->below = top;
        top = index;
        uint32_t count = 0;
        for (const XmlElement* child = parent->firstChild; child != nullptr; child = child->nextSibling) ++count;
        if (!index->names.AppendChain(parent->firstChild, &XmlElement::nextSibling, count)) {
            Pop();
            return nullptr;
        }
        return index;
    }
    // Drops the indexes of the levels deeper than `level`.
    void DropBelow(int64_t level) {
        while (top != nullptr && top->level > level) Pop();
    }
    // Drops an index that can no longer follow its level.
    void Drop(LevelIndex* index) {
        while (top != nullptr && top != index) Pop();
        if (top != nullptr) Pop();
    }

private:
    void Pop() {
        LevelIndex* gone = top;
        top = gone->below;
        delete gone;
    }
    LevelIndex* top = nullptr;
    uint64_t serials = 0;  // indexes built so far
};

// The source element and its nearest ancestors, outermost first: the elements that the
// destination lacks. A table on the stack for the usual few, a platform block for a deep gap.
class SourcePath {
public:
    SourcePath() = default;
    SourcePath(const SourcePath&) = delete;
    SourcePath& operator=(const SourcePath&) = delete;
    ~SourcePath() {
        if (elements != local) Platform::LocalFree(elements);
    }
    // False when no block was had for the table, or the source has fewer ancestors than asked for.
    bool Collect(const XmlElement* from, int64_t count) {
        if (count > int64_t(sizeof local / sizeof local[0])) {
            if (uint64_t(count) > SIZE_MAX / sizeof(XmlElement*)) return false;
            elements = static_cast<const XmlElement**>(
                Platform::LocalAlloc(Platform::LocalFixed, size_t(count) * sizeof(XmlElement*)));
            if (elements == nullptr) return false;
        }
        size = size_t(count);
        for (size_t i = size; i-- > 0; from = from->parent) {
            if (from == nullptr) return false;
            elements[i] = from;
        }
        return true;
    }
    size_t Size() const { return size; }
    const XmlElement* operator[](size_t i) const { return elements[i]; }

private:
    const XmlElement* local[64];
    const XmlElement** elements = local;
    size_t size = 0;
};

// One run of the merge: the three cursors (source, template, destination), the callbacks and
// the step flags carried from one visit to the next.
class MergeRun {
public:
    MergeRun(XmlCursor& destinationCursor, XmlCursor& sourceCursor, XmlCursor* templateCursor, MergeVisitor visitor_,
             CopyCallback copy_, uint32_t context_)
        : visitor(visitor_), copy(copy_ != nullptr ? copy_ : CopyElementData), context(context_),
          copyStrings(destinationCursor.document != sourceCursor.document) {
        source.Start(&sourceCursor);
        destination.Start(&destinationCursor);
        if (templateCursor != nullptr) templ.Start(templateCursor);
    }

    bool Run();

private:
    // How many levels a cursor stands above the element that corresponds to the source's.
    int64_t Lag(TrackedCursor& other) { return source.Level() - other.Level(); }
    bool HasTemplate() const { return templ.cursor != nullptr; }
    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    void Clear(uint32_t flag) { flags &= ~flag; }

    bool MoveSource();
    void VisitSource();
    void ScanTemplate();
    void MatchDestination();
    bool BringDestinationLevel();
    void ScanDestination();
    uint32_t ScanEach();
    uint32_t ScanByName();
    uint32_t HashAhead(const LevelIndex& index, const char* name);
    uint32_t SourceRoom(const XmlElement* from);
    void ApplyMatch(uint32_t answer);
    bool CreateMissing(int64_t lag);
    bool CreateLevel(const XmlElement* from);
    bool AppendChild(XmlElement* made, const XmlElement* from);
    void BringBack();

    TrackedCursor source;
    TrackedCursor templ;
    TrackedCursor destination;
    MergeVisitor visitor;
    CopyCallback copy;
    uint32_t context;
    bool copyStrings;
    uint32_t flags = MergeAccept;  // the step flags
    bool result = true;
    LevelIndexes indexes;
    uint32_t matchEntry = NameIndex::None;  // the index entry of the latest by-name match
    LevelIndex* matchIndex = nullptr;
    const XmlElement* roomCounted = nullptr;  // the source parent whose children SourceRoom counted
    struct {
        const XmlElement* element = nullptr;  // the source element whose name was hashed ahead
        uint64_t index = 0;                   // in the index of this serial number
        uint32_t hash = 0;
    } ahead;
};

bool MergeRun::Run() {
    while (result && MoveSource()) {
        VisitSource();
        if (Has(MergeAccept)) MatchDestination();
        if (Has(MergeStop)) break;
    }
    BringBack();
    return result;
}

// Moves the source on: below an accepted element, else to the next sibling, else up (the
// template and the destination climbing with it while they are level). False when the walk is
// back on its starting element.
bool MergeRun::MoveSource() {
    XmlCursor& from = *source.cursor;
    if (Has(MergeAccept) && from.MoveToFirstChild()) {
        if (HasTemplate() && !Has(MergeFallback)) templ.cursor->MoveToFirstChild();
        return true;
    }
    for (;;) {
        if (source.Level() == 0) return false;
        if (from.MoveToNextSibling()) return true;
        if (HasTemplate() && Lag(templ) == 0) templ.cursor->MoveToParent();
        if (Lag(destination) == 0) destination.cursor->MoveToParent();
        if (!from.MoveToParent()) return false;
        Clear(MergeAccept);
    }
}

// The step flags of a visit: from a scan of the template's level when the template is level,
// else from the visitor's answer about the source element alone.
void MergeRun::VisitSource() {
    if (HasTemplate() && Lag(templ) == 0) {
        ScanTemplate();
    } else {
        flags = visitor(source.cursor, nullptr, context);
    }
}

// Every template element of the level is offered from the first until one matches; answers with
// MergeFallback are collected apart and count, without MergeAccept, only when none matched.
void MergeRun::ScanTemplate() {
    XmlCursor& model = *templ.cursor;
    model.MoveToFirstSibling();
    flags = 0;
    uint32_t fallback = MergeAccept;
    do {
        uint32_t answer = visitor(source.cursor, &model, context);
        if ((answer & MergeFallback) != 0) {
            fallback |= answer;
        } else {
            flags |= answer;
        }
    } while (!Has(MergeAccept) && model.MoveToNextSibling());
    if (!Has(MergeAccept) && (fallback & MergeFallback) != 0) flags = fallback & ~uint32_t(MergeAccept);
}

// The destination's work for an accepted source element: find its counterpart, create what is
// missing, and let MergeSkipChildren keep the walk from going below it.
void MergeRun::MatchDestination() {
    if (BringDestinationLevel()) ScanDestination();
    const int64_t lag = Lag(destination);
    if (Has(MergeCreatePath) && lag > 0 && !CreateMissing(lag)) result = false;
    if (Has(MergeSkipChildren)) Clear(MergeAccept);
}

// True when the destination now stands on the first element of the source's level.
bool MergeRun::BringDestinationLevel() {
    XmlCursor& to = *destination.cursor;
    const int64_t lag = Lag(destination);
    if (lag == 1) return to.MoveToFirstChild();
    if (lag != 0 || to.element == nullptr) return false;
    // Removals may have emptied this level; then the destination stands above it (as over an
    // element without children) instead of on no element at all.
    if (to.element->parent != nullptr && to.element->parent->firstChild == nullptr) {
        to.MoveToParent();
        return false;
    }
    to.MoveToFirstSibling();
    return true;
}

// Scans the level for the source element's counterpart; without one the destination climbs.
void MergeRun::ScanDestination() {
    matchIndex = nullptr;
    const uint32_t answer = Has(MergeByName) ? ScanByName() : ScanEach();
    if ((answer & MergeAccept) != 0) {
        ApplyMatch(answer);
    } else {
        destination.cursor->MoveToParent();
    }
}

// Every element from where the destination stands until one matches.
uint32_t MergeRun::ScanEach() {
    XmlCursor& to = *destination.cursor;
    uint32_t answer;
    do {
        answer = visitor(source.cursor, &to, 0);
    } while ((answer & MergeAccept) == 0 && to.MoveToNextSibling());
    return answer;
}

// Only the source element's namesakes, in order: along the level while it is narrow, from the
// level's index once a walk has passed WideLevel elements (the index then skips the namesakes
// that the walk has already offered: its entries count the level's elements from the first).
uint32_t MergeRun::ScanByName() {
    XmlCursor& to = *destination.cursor;
    XmlElement* parent = to.element->parent;
    if (parent == nullptr) return ScanEach();  // the root alone: nothing to look up
    const char* name = NameOf(source.cursor->element);
    const int64_t level = destination.Level();
    LevelIndex* index = indexes.Find(level, parent);
    uint32_t passed = 0;
    while (index == nullptr) {
        if (SameName(to.element, name)) {
            const uint32_t answer = visitor(source.cursor, &to, 0);
            if ((answer & MergeAccept) != 0) return answer;
        }
        if (!to.MoveToNextSibling()) return 0;
        if (++passed == WideLevel) index = indexes.Build(level, parent);
    }
    for (uint32_t entry = index->names.First(name, HashAhead(*index, name)); entry != NameIndex::None;
         entry = index->names.Next(entry)) {
        if (entry < passed) continue;
        to.element = static_cast<XmlElement*>(index->names.Item(entry));
        const uint32_t answer = visitor(source.cursor, &to, 0);
        if ((answer & MergeAccept) != 0) {
            matchIndex = index;
            matchEntry = entry;
            return answer;
        }
    }
    return 0;
}

// The hash of the source element's name in the index, taken at the previous sibling's lookup
// when there was one; the next sibling's is taken now and its slot fetched, so that its lookup
// waits less for memory.
uint32_t MergeRun::HashAhead(const LevelIndex& index, const char* name) {
    const XmlElement* current = source.cursor->element;
    const uint32_t hash = ahead.element == current && ahead.index == index.serial ? ahead.hash : index.names.Hash(name);
    ahead.element = current->nextSibling;
    ahead.index = index.serial;
    if (ahead.element != nullptr) {
        ahead.hash = index.names.Hash(ahead.element->name);
        index.names.Prefetch(ahead.hash);
    }
    return hash;
}

// The matching answer's work: the copy first, then the removals; MergeStop joins the step flags.
void MergeRun::ApplyMatch(uint32_t answer) {
    XmlCursor& to = *destination.cursor;
    if ((answer & MergeCopy) != 0) copy(*source.cursor, &to);
    const int64_t level = destination.Level();
    if ((answer & (MergeRemoveChildren | MergeRemove)) != 0) indexes.DropBelow(level);
    if ((answer & MergeRemoveChildren) != 0) to.RemoveChildren();
    if ((answer & MergeRemove) != 0) {
        // RemoveElement leaves the cursor's starting element (depth 0) and the root in place.
        const bool removable = to.depth != 0 && to.element->parent != nullptr;
        LevelIndex* index = removable ? indexes.Find(level, to.element->parent) : nullptr;
        if (index != nullptr) {
            if (index == matchIndex) {
                index->names.Remove(matchEntry);
            } else {
                indexes.Drop(index);  // matched by a walk: its entry is not known
            }
        }
        to.RemoveElement();
    }
    flags |= answer & MergeStop;
}

// Creates the `lag` elements the destination lacks: the source's element and its lag - 1
// nearest ancestors, outermost first, each the last child of the one before and given its data
// by the copy callback. Stops at the first level that fails: the next one would land under the
// wrong parent.
bool MergeRun::CreateMissing(int64_t lag) {
    SourcePath path;
    if (!path.Collect(source.cursor->element, lag)) return false;
    for (size_t i = 0; i < path.Size(); ++i) {
        if (!CreateLevel(path[i])) return false;
    }
    return true;
}

bool MergeRun::CreateLevel(const XmlElement* from) {
    XmlDocument* document = destination.cursor->document;
    XmlElement* made = document->AllocElement();
    if (made == nullptr) return false;
    made->name = copyStrings && from->name != nullptr ? document->CopyString(from->name) : from->name;
    if ((made->name == nullptr && from->name != nullptr) || !AppendChild(made, from)) {
        document->FreeElement(made);
        return false;
    }
    XmlNodeRef created;
    created.document = source.cursor->document;
    created.element = const_cast<XmlElement*>(from);
    return copy(created, destination.cursor);
}

// Links `made` (created from `from`) as the last child of the destination's element and moves
// the destination onto it. A level with an index gives its last element at once (no walk along
// the level) and learns the new one; an index that is full is given room for the rest of the
// source's level first, which is then likely to follow.
bool MergeRun::AppendChild(XmlElement* made, const XmlElement* from) {
    XmlCursor& to = *destination.cursor;
    LevelIndex* index = indexes.Find(destination.Level() + 1, to.element);
    XmlElement* last = index != nullptr ? static_cast<XmlElement*>(index->names.LastItem()) : nullptr;
    if (last != nullptr) {
        // As InsertElement links a last child (and clears the text of its new parent).
        made->parent = to.element;
        made->nextSibling = nullptr;
        last->nextSibling = made;
        to.element->text = nullptr;
        to.element = made;
        to.depth = static_cast<int16_t>(to.depth + 1);
    } else if (!to.InsertElement(made, InsertPosition::LastChild)) {
        return false;
    }
    if (index != nullptr && index->names.Full()) index->names.ReserveMore(SourceRoom(from));
    if (index != nullptr && !index->names.Append(made->name, made)) indexes.Drop(index);
    return true;
}

// The source element `from` and its later siblings, each of which may add one element to the
// destination's level; counted for the first source level to fill an index only, so that no
// level is walked twice, however often its index is built again, and 0 for the others.
uint32_t MergeRun::SourceRoom(const XmlElement* from) {
    if (from->parent == roomCounted) return 0;
    roomCounted = from->parent;
    uint32_t count = 0;
    for (const XmlElement* at = from; at != nullptr && count != NameIndex::None; at = at->nextSibling) ++count;
    return count;
}

// Each cursor back up to its starting level, unless the last step flags keep it where it is.
void MergeRun::BringBack() {
    if (!Has(MergeKeepSource)) source.ClimbBack();
    if (HasTemplate() && !Has(MergeKeepTemplate)) templ.ClimbBack();
    if (!Has(MergeKeepDestination)) destination.ClimbBack();
}

// The attribute copy of CopyElementData for a wide element: StoreAttribute's rules, with the
// destination's attributes found by a name index instead of a walk along their chain.
class AttributeCopy {
public:
    AttributeCopy(XmlCursor* destination_, bool copyStrings_)
        : destination(destination_), document(destination_->document), copyStrings(copyStrings_) {}

    // False when the index of the destination's attributes (with room for as many as the
    // source has, when that is more) could not be built; nothing changed then.
    bool Index(const XmlAttribute* from) {
        uint32_t sourceCount = 0;
        uint32_t count = 0;
        for (const XmlAttribute* at = from; at != nullptr; at = at->next) ++sourceCount;
        for (const XmlAttribute* at = destination->element->attributes; at != nullptr; at = at->next) ++count;
        return names.AppendChain(destination->element->attributes, &XmlAttribute::next,
                                 count > sourceCount ? count : sourceCount);
    }
    // One source attribute, whose name's hash was taken (and its slot fetched) ahead; false when
    // a copy was refused.
    bool Store(const XmlAttribute* from, uint32_t hash) {
        if (from->name == nullptr) return false;
        if (from->value == nullptr) return Remove(from->name);
        const uint32_t entry = names.First(from->name, hash);
        if (entry != NameIndex::None) return Update(static_cast<XmlAttribute*>(names.Item(entry)), from->value);
        return Add(from);
    }
    bool Usable() const { return names.Usable(); }
    // The hash of a source attribute's name, its slot asked for ahead of the lookup.
    uint32_t Ahead(const XmlAttribute* from) const {
        const uint32_t hash = names.Hash(from->name);
        names.Prefetch(hash);
        return hash;
    }

private:
    bool Update(XmlAttribute* found, const char* value) {
        if (!copyStrings) {
            found->value = value;
        } else if (found->value == nullptr || std::strcmp(found->value, value) != 0) {
            // An equal value is kept as it is and takes no pool space.
            const char* copied = document != nullptr ? document->CopyString(value) : nullptr;
            if (copied == nullptr) return false;
            found->value = copied;
        }
        return true;
    }
    bool Add(const XmlAttribute* from) {
        if (document == nullptr) return false;
        XmlAttribute* added = document->AllocAttribute();
        if (added == nullptr) return false;
        added->name = copyStrings ? document->CopyString(from->name) : from->name;
        added->value = !copyStrings ? from->value : added->name != nullptr ? document->CopyString(from->value) : nullptr;
        if (added->value == nullptr) {
            document->FreeAttribute(added);
            return false;
        }
        XmlAttribute* last = static_cast<XmlAttribute*>(names.LastItem());
        (last != nullptr ? last->next : destination->element->attributes) = added;
        names.Append(added->name, added);  // a refusal leaves the index unusable: the caller goes on without it
        return true;
    }
    // A source attribute without a value removes the destination's first one of its name.
    bool Remove(const char* name) {
        const uint32_t entry = names.First(name);
        if (entry != NameIndex::None) names.Remove(entry);
        destination->RemoveAttribute(name);
        return true;
    }

    XmlCursor* destination;
    XmlDocument* document;
    bool copyStrings;
    NameIndex names;
};

bool IsWide(const XmlAttribute* attribute) {
    uint32_t count = 0;
    for (; attribute != nullptr && count < WideAttributes; attribute = attribute->next) ++count;
    return count >= WideAttributes;
}

}  // namespace

bool XmlCursor::Merge(XmlCursor& source, XmlCursor* templateCursor, MergeVisitor visitor, CopyCallback copy,
                      uint32_t context) {
    if (element == nullptr || source.element == nullptr || visitor == nullptr) return false;
    if (templateCursor != nullptr && templateCursor->element == nullptr) return false;
    if (document == source.document && OnOneLine(element, source.element)) return false;
    MergeRun run(*this, source, templateCursor, visitor, copy, context);
    return run.Run();
}

bool CopyElementData(const XmlNodeRef& source, XmlCursor* destination) {
    if (destination == nullptr || destination->element == nullptr || source.element == nullptr) return false;
    XmlCursor from;
    from.Place(source.document, source.element);
    // An element with children keeps its text (CopyText then changes nothing); a null result
    // means the text copy was refused, which must not pass for a copy.
    if (destination->CopyText(from) == nullptr && source.element != destination->element) return false;
    return CopyAttributes(source, destination);
}

bool CopyAttributes(const XmlNodeRef& source, XmlCursor* destination) {
    if (destination == nullptr || destination->element == nullptr || source.element == nullptr) return false;
    const bool copyStrings = source.document != destination->document;
    const XmlAttribute* attribute = source.element->attributes;
    if (IsWide(attribute)) {
        AttributeCopy wide(destination, copyStrings);
        if (wide.Index(attribute)) {
            // The names' hashes are taken LookAhead attributes before their lookups.
            uint32_t hashes[LookAhead];
            const XmlAttribute* ahead = attribute;
            for (uint32_t i = 0; i < LookAhead && ahead != nullptr; ++i, ahead = ahead->next) hashes[i] = wide.Ahead(ahead);
            for (uint32_t i = 0; attribute != nullptr && wide.Usable(); attribute = attribute->next, ++i) {
                const uint32_t hash = hashes[i % LookAhead];
                if (ahead != nullptr) {
                    hashes[i % LookAhead] = wide.Ahead(ahead);
                    ahead = ahead->next;
                }
                if (!wide.Store(attribute, hash)) return false;
            }
            if (attribute == nullptr) return true;
            // The index ran out of memory part way: the rest the plain way.
        }
    }
    for (; attribute != nullptr; attribute = attribute->next) {
        if (destination->StoreAttribute(attribute->name, attribute->value, copyStrings) == nullptr) return false;
    }
    return true;
}

}  // namespace klxqv
