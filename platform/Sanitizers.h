// Which sanitizers a build has, for the few places that behave differently under them.
#pragma once

// KLXQV_ASAN: built with the address sanitizer (g++ and clang say so in different ways).
#if defined(__SANITIZE_ADDRESS__)
#define KLXQV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KLXQV_ASAN 1
#endif
#endif
