/* The public header compiled as C: the types, the constants and the seven declarations. Only
 * unevaluated expressions name the operations, so nothing here links against the library. */
#include "api/KLXQVApi.h"

typedef uint32_t (*AnsiOperation)(const char*, char*, uint32_t*, int32_t);
typedef uint32_t (*WideOperation)(const KLXQVWideChar*, KLXQVWideChar*, uint32_t*, int32_t);
typedef uint32_t (*AnsiConfig)(const char*, const char*, char*, uint32_t*, int32_t);
typedef uint32_t (*WideConfig)(const KLXQVWideChar*, const KLXQVWideChar*, KLXQVWideChar*, uint32_t*, int32_t);
typedef void (*UninitOperation)(void);

#define HAS_TYPE(function, type) _Generic(&(function), type: 1, default: 0)

_Static_assert(sizeof(KLXQVWideChar) == 2, "a wide character is one UTF-16 unit");
_Static_assert(KLXQV_OK == 0u && KLXQV_INVALID_ARGUMENT == 0xC16E002Eu && KLXQV_REQUEST_REFUSED == 0xC16E0031u &&
                   KLXQV_BUFFER_TOO_SMALL == 0xC16E0026u,
               "status codes");

/* The number of operations whose declarations have the documented types (7). */
int HeaderOperationsFromC(void) {
    return HAS_TYPE(KLXQVGetA, AnsiOperation) + HAS_TYPE(KLXQVSetA, AnsiOperation) +
           HAS_TYPE(KLXQVGetW, WideOperation) + HAS_TYPE(KLXQVSetW, WideOperation) +
           HAS_TYPE(KLXQVConfigFromFileA, AnsiConfig) + HAS_TYPE(KLXQVConfigFromFileW, WideConfig) +
           HAS_TYPE(Uninit, UninitOperation);
}
