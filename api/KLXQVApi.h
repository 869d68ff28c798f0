/* KLXQVApi: a small XML request interface to the device-management service.
 *
 * Each operation checks its arguments, connects to the service on first use and forwards the
 * request; the answer lands in the caller's buffer. The A forms take ANSI text (the C library's
 * current locale); the W forms take UTF-16 text, and their lengths count UTF-16 units.
 * Every operation returns a 32-bit status code: KLXQV_OK, one of the codes below, or the
 * service library's own result passed through. This header compiles as C and as C++. */
#ifndef KLXQVAPI_H
#define KLXQVAPI_H

#include <stdint.h>

#if defined(_WIN32)
#define KLXQV_CALL __stdcall
#ifdef KLXQVAPI_BUILDING
/* The DLL's export table is fixed by its module-definition file (KLXQVApi.def); a dllexport
 * here would export each operation a second time under its decorated name. */
#define KLXQV_API
#else
#define KLXQV_API __declspec(dllimport)
#endif
typedef wchar_t KLXQVWideChar;
#else
#define KLXQV_CALL
#define KLXQV_API __attribute__((visibility("default")))
#ifdef __cplusplus
typedef char16_t KLXQVWideChar;
#else
#include <uchar.h>
typedef char16_t KLXQVWideChar;
#endif
#endif

/* Status codes. */
#define KLXQV_OK 0x00000000u
/* A pointer argument (the length pointer included) is null, or the length is 0. */
#define KLXQV_INVALID_ARGUMENT 0xC16E002Eu
/* Get/Set: the request is not well-formed XML. Configuration file: no connection to the service. */
#define KLXQV_REQUEST_REFUSED 0xC16E0031u
/* The answer does not fit the caller's wide buffer; the length variable holds the size needed. */
#define KLXQV_BUFFER_TOO_SMALL 0xC16E0026u
/* A W operation's text cannot be converted in the current locale (nothing reached the service),
 * or a temporary conversion buffer could not be had. */
#define KLXQV_CONVERSION_FAILED 0xC16E0032u

#ifdef __cplusplus
extern "C" {
#endif

/* Sends the request as "Get". `length` holds the answer buffer's size in bytes (characters for
 * the W form); when the answer does not fit, the service (A) or the library (W, with
 * KLXQV_BUFFER_TOO_SMALL) stores the size needed there. */
KLXQV_API uint32_t KLXQV_CALL KLXQVGetA(const char* request, char* answer, uint32_t* length, int32_t passThrough);
KLXQV_API uint32_t KLXQV_CALL KLXQVGetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                                        int32_t passThrough);
/* Sends the request as "Set"; otherwise as Get. */
KLXQV_API uint32_t KLXQV_CALL KLXQVSetA(const char* request, char* answer, uint32_t* length, int32_t passThrough);
KLXQV_API uint32_t KLXQV_CALL KLXQVSetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                                        int32_t passThrough);
/* Has the service apply a configuration file: `first` and `second` go to it unchanged (for the
 * stand-in service: the file's path, and where in the store it applies). No XML check. */
KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileA(const char* first, const char* second, char* answer,
                                                   uint32_t* length, int32_t passThrough);
KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileW(const KLXQVWideChar* first, const KLXQVWideChar* second,
                                                   KLXQVWideChar* answer, uint32_t* length, int32_t passThrough);
/* Drops the service connection; the next operation connects again. */
KLXQV_API void KLXQV_CALL Uninit(void);

#ifdef __cplusplus
}
#endif

#endif /* KLXQVAPI_H */
