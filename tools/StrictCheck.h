// klxqv check --strict: XML 1.0 well-formedness of a document without a document type
// declaration, in a pass of its own beside the library's parse (which it never changes).
//
// It reads the bytes as UTF-8 and checks: one root element, with only comments, processing
// instructions and white space outside it; names by the Name production and attribute names
// unique in each tag; only the five predefined entities, and character references to legal
// characters; no '<' in attribute values and no "]]>" in text; every character legal and
// validly encoded; an XML declaration of the right form whose encoding, if any, is UTF-8 or
// US-ASCII. Documents it cannot judge are reported as not checked: one with a document type
// declaration (its entities and defaults are not read), one in UTF-16 or UTF-32, one with a
// name of bytes beyond ASCII (the library reads ASCII names only).
#pragma once

#include <cstddef>

// Codes of the strict pass: violations from 101, "not checked" from 150. Their messages are
// StrictMessage's.
enum StrictCode : int {
    StrictWellFormed = 0,
    StrictInvalidUtf8 = 101,            // "Invalid UTF-8"
    StrictIllegalCharacter = 102,       // "Character not allowed in XML"
    StrictBadDeclaration = 103,         // "Malformed XML declaration"
    StrictEncodingNotUtf8 = 104,        // "Encoding is not UTF-8 or US-ASCII"
    StrictBadName = 105,                // "Invalid name"
    StrictRepeatedAttribute = 106,      // "Attribute repeated in a tag"
    StrictUndefinedEntity = 107,        // "Undefined entity"
    StrictBadCharacterReference = 108,  // "Character reference to an illegal character"
    StrictLessThanInValue = 109,        // "'<' in an attribute value"
    StrictCdataEndInText = 110,         // "']]>' in text"
    StrictNoRoot = 111,                 // "No root element"
    StrictSecondRoot = 112,             // "Element after the root element"
    StrictTextOutsideRoot = 113,        // "Text outside the root element"
    StrictMismatchedEndTag = 114,       // "End tag does not match the open element"
    StrictUnclosedElement = 115,        // "Element not closed"
    StrictBadTag = 116,                 // "Malformed tag"
    StrictBadComment = 117,             // "Malformed comment"
    StrictBadProcessingInstruction = 118,  // "Malformed processing instruction"
    StrictBadCdata = 119,               // "Unterminated CDATA section"
    StrictBadReference = 120,           // "'&' that does not start a reference"
    StrictMarkupNotAllowed = 121,       // "Markup not allowed here"
    StrictNotCheckedDoctype = 150,      // "it has a document type declaration"
    StrictNotCheckedWideText = 151,     // "the text is UTF-16 or UTF-32"
    StrictNotCheckedName = 152,         // "a name with bytes beyond ASCII"
};

struct StrictResult {
    int code;       // StrictCode
    size_t offset;  // the byte where the violation (or what was not checked) begins
};

inline bool IsNotChecked(int code) { return code >= StrictNotCheckedDoctype; }

// Checks the `size` bytes of `text` (NUL bytes included, which are not legal characters).
StrictResult CheckWellFormed(const char* text, size_t size);

// The message of a code; "" for StrictWellFormed.
const char* StrictMessage(int code);
