// Setting the process environment from tests, on both targets.
#pragma once

#include <cstdlib>

// Sets an environment variable for this process; a null value removes it.
inline void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}
