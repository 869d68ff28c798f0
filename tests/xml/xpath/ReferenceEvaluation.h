// The straightforward evaluation of compiled steps, kept beside the tests as the measure of the
// library's own: the mutually recursive procedures as the rules of path queries state them, one
// call per visit, no memory of earlier visits, no shortcuts. Exponential on some expressions,
// so every run has a budget of procedure calls.
//
// `mended` chooses between the rules as they were and as they are since two faults were
// mended: a wildcard whose children matched no longer lets the test of the next step at the
// element itself replace that success, and an "@" step that matches several attributes of one
// element keeps the success of an earlier match. With it off the procedures are those of the
// old evaluation, so that the comparison can show what the mending changed.
#pragma once

#include <cstdint>
#include <vector>

#include "xml/tree/XmlCursor.h"
#include "xml/xpath/XPathQuery.h"

namespace reference {

struct Outcome {
    bool finished = true;                   // false: the budget ran out; nothing else is valid
    std::vector<klxqv::XmlCursor> selected; // the cursor copies, in the order of first selection
    bool anySelected = false;               // some procedure selected an element (code 0)
    bool hit = false;                       // some top-level call of the evaluation returned true
    klxqv::XmlCursor after;                 // the caller's cursor afterwards
};

// Evaluates the compiled steps of `query` from `cursor` (which is not changed).
Outcome Evaluate(const klxqv::XPathQuery& query, const klxqv::XmlCursor& cursor, bool mended, uint64_t budget);

}  // namespace reference
