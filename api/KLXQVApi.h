/* KLXQVApi: a small XML request interface to the device-management service.
 *
 * Each operation checks its arguments, connects to the service on first use and forwards the
 * request; the answer lands in the caller's buffer. The A forms take ANSI text (the C library's
 * current locale); the W forms take UTF-16 text, and their lengths count UTF-16 units.
 * Every operation returns a 32-bit status code: KLXQV_OK, one of the codes below, or the
 * service library's own result passed through. This header compiles as C and as C++.
 *
 * What the operations share:
 *
 * - answer, length: the caller's answer buffer and a pointer to its size, in bytes for the A
 *   forms and in UTF-16 units for the W forms. On entry *length is the buffer's size, never 0.
 *   An answer that fits is left NUL-terminated in the buffer and *length is not changed. For
 *   one that does not fit, *length is set to the size needed (terminator included): the A
 *   forms return the service's own code for this (the stand-in's QV_E_MORE_DATA), the buffer
 *   being the service's to fill or leave; the W forms return KLXQV_BUFFER_TOO_SMALL and leave
 *   the buffer as it was. A Set or configuration file that reports a size needed has already
 *   been applied: fetch its answer again with a Get, not with a second Set.
 * - passThrough: a value of the caller's own, handed to the service unchanged with the request
 *   (the last argument but one of QV_DoActionA, the last of QV_DoConfigFromFileA). The library
 *   neither reads nor changes it; what it means is the service's affair, and the stand-in
 *   service ignores it. Pass 0 when it means nothing to you.
 * - The connection: the first operation that needs the service connects to it (QV_Init with
 *   the library's client code, then QV_ConnectA under a fresh client name, "QVAPI_" and the
 *   tick count in eight hexadecimal digits). One connection serves the whole process; a failed
 *   connect is tried again by the next operation, and Uninit closes it.
 * - Arguments: a null pointer or a *length of 0 is refused with KLXQV_INVALID_ARGUMENT before
 *   anything else happens: no connection is made and nothing is written.
 * - Threads: the operations may be called from several threads at once. They share the one
 *   connection, and Uninit waits for the operations that use it.
 * - Wide forms: each text is converted to ANSI in the C library's current locale (a program
 *   chooses it with setlocale), the A form is called with a temporary answer buffer of *length
 *   bytes, and the answer is converted back into the caller's buffer. A text that cannot be
 *   converted is refused with KLXQV_CONVERSION_FAILED before anything reaches the service.
 *   When the A form fails without an answer (KLXQV_REQUEST_REFUSED, a failed connect), the
 *   caller's buffer holds the empty string and the A form's status is returned. */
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
/* The calling convention of the operations: __stdcall on Windows, the default elsewhere. Use it
 * in a pointer to an operation: uint32_t (KLXQV_CALL *get)(const char*, char*, uint32_t*, int32_t). */
#define KLXQV_CALL
/* The operations' linkage: imported from the library by its users (dllimport on Windows). */
#define KLXQV_API __attribute__((visibility("default")))
#ifdef __cplusplus
/* One UTF-16 unit of the W forms' texts: wchar_t on Windows, char16_t elsewhere. */
typedef char16_t KLXQVWideChar;
#else
#include <uchar.h>
typedef char16_t KLXQVWideChar;
#endif
#endif

/* Status codes. */

/* Success: the service's answer is in the buffer. */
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
 * KLXQV_BUFFER_TOO_SMALL) stores the size needed there.
 *
 * `request` is a NUL-terminated XML document. It is parsed with the toolkit's parser first: a
 * text that parser refuses gives KLXQV_REQUEST_REFUSED, with no connection made and nothing sent.
 * A request that parses goes to the service as the caller wrote it (QV_DoActionA with the action
 * "Get"). Returns KLXQV_INVALID_ARGUMENT, KLXQV_REQUEST_REFUSED, the code of a failed connect
 * (passed through), or the service's result passed through: KLXQV_OK with the answer in the
 * buffer, or the service's own failure code. For the stand-in service the answer is the stored
 * elements that the request names. */
KLXQV_API uint32_t KLXQV_CALL KLXQVGetA(const char* request, char* answer, uint32_t* length, int32_t passThrough);
/* KLXQVGetA for a UTF-16 request and answer (see "Wide forms" above). `length` counts UTF-16
 * units. Returns KLXQVGetA's results, and KLXQV_BUFFER_TOO_SMALL (the size needed in *length,
 * the buffer untouched) or KLXQV_CONVERSION_FAILED. Before an answer is copied in, the first
 * *length bytes of the buffer (half of it) are zero-filled. */
KLXQV_API uint32_t KLXQV_CALL KLXQVGetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                                        int32_t passThrough);
/* Sends the request as "Set"; otherwise as Get. For the stand-in service, the request's tree is
 * merged into the device store and the answer is "<result>ok</result>". */
KLXQV_API uint32_t KLXQV_CALL KLXQVSetA(const char* request, char* answer, uint32_t* length, int32_t passThrough);
/* KLXQVSetA for a UTF-16 request and answer, as KLXQVGetW is to KLXQVGetA. */
KLXQV_API uint32_t KLXQV_CALL KLXQVSetW(const KLXQVWideChar* request, KLXQVWideChar* answer, uint32_t* length,
                                        int32_t passThrough);
/* Has the service apply a configuration file: `first` and `second` go to it unchanged (for the
 * stand-in service: the file's path, and where in the store it applies). No XML check.
 *
 * Both texts are NUL-terminated. The file is opened by the service, with the service's rights:
 * pass only a path that you mean it to read. Returns KLXQV_INVALID_ARGUMENT,
 * KLXQV_REQUEST_REFUSED when the connection cannot be made (the connect's own code is not
 * passed on here, unlike Get and Set), or the result of QV_DoConfigFromFileA passed through. */
KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileA(const char* first, const char* second, char* answer,
                                                   uint32_t* length, int32_t passThrough);
/* KLXQVConfigFromFileA for UTF-16 texts and answer (see "Wide forms" above). `length` counts
 * UTF-16 units. Returns KLXQVConfigFromFileA's results, and KLXQV_BUFFER_TOO_SMALL or
 * KLXQV_CONVERSION_FAILED as KLXQVGetW does. Before an answer is copied in, the whole buffer
 * (*length units) is zero-filled. */
KLXQV_API uint32_t KLXQV_CALL KLXQVConfigFromFileW(const KLXQVWideChar* first, const KLXQVWideChar* second,
                                                   KLXQVWideChar* answer, uint32_t* length, int32_t passThrough);
/* Drops the service connection; the next operation connects again.
 *
 * Closes the connection with QV_Disconnect, after the operations of other threads that use it
 * have returned. Without a connection it does nothing. Unloading the library closes a
 * connection still held. */
KLXQV_API void KLXQV_CALL Uninit(void);

#ifdef __cplusplus
}
#endif

#endif /* KLXQVAPI_H */
