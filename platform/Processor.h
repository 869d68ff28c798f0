// What the processor offers the vector paths, decided once per process.
#pragma once

// Asks the compiler to inline a step into the vector path that calls it, where a call would cost
// more than the step (the parser's and the writer's scanners).
#if defined(__GNUC__)
#define KLXQV_ALWAYS_INLINE __attribute__((always_inline))
#else
#define KLXQV_ALWAYS_INLINE
#endif

namespace klxqv::Platform {

// True when the scanners may use 32-byte vector reads: an x86-64 build for a processor with
// AVX2 (and BMI1, which comes with it), unless the environment sets KLXQV_NARROW_MASKS (the tests run the parser both ways with
// it). False on every other target. The answer never changes within a process.
bool HasWideVectors();

}  // namespace klxqv::Platform
