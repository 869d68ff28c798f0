#include "platform/Processor.h"

#include <cstdlib>

namespace klxqv::Platform {

namespace {

bool DetectWideVectors() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    // BMI1 comes with every processor that has AVX2; the wide paths use both.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && std::getenv("KLXQV_NARROW_MASKS") == nullptr;
#else
    return false;
#endif
}

}  // namespace

bool HasWideVectors() {
    static const bool wide = DetectWideVectors();
    return wide;
}

}  // namespace klxqv::Platform
