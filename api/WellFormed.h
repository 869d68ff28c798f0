// The request check of Get and Set.
#pragma once

// True when the toolkit's parser accepts the NUL-terminated text as a whole document.
bool IsWellFormedXml(const char* text);
