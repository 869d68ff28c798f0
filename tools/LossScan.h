// What the writer will not keep of a parsed text: format and merge say so before they write.
//
// The scan reads the text by the parser's own rules (it runs only on a text that parsed) and
// finds, each with its first place and count: comments; processing instructions other than the
// XML declaration; text beside child elements; text after a comment or a processing
// instruction inside an element (the parser drops it); text before and content after the root
// element; character and entity references other than the five predefined entities, which the
// writer escapes; an encoding declaration other than UTF-8, which the writer's declaration
// replaces. White space between markup is layout, not content, and is not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ToolCommon.h"

enum LossKind : int {
    LossComment,
    LossProcessingInstruction,
    LossTextBesideChildren,
    LossTextAfterComment,
    LossTextAfterInstruction,
    LossTextBeforeRoot,
    LossContentAfterRoot,
    LossCharacterReference,
    LossEntityReference,
    LossEncoding,
    LossKindCount
};

// Per kind: where it was first seen and how often.
struct LossReport {
    size_t first[LossKindCount];
    uint32_t count[LossKindCount] = {};

    LossReport();
    void Add(LossKind kind, size_t offset);
    bool Any() const;
};

// Scans the text of `input`, which parsed.
LossReport ScanLosses(const InputText& input);

// Prints one warning a kind, in the order of the first places:
// "FILE:LINE:COLUMN: warning: comment not kept (and 12 more)". True when it printed any.
bool ReportLosses(const char* path, const InputText& input, const LossReport& report);
