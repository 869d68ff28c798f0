// The checks of the package's test programs: each failed check is reported and counted.
#pragma once

#include <cstdio>

inline int checkFailures = 0;

// Reports `what` on standard error when `ok` is false.
inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: failed\n", what);
        ++checkFailures;
    }
}
