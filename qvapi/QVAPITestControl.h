/* The test control of the QVAPI stand-in: for tests of the service's callers only.
 *
 * Once QVTest_Reset has been called, every entry point call is recorded with its arguments in
 * order (texts copied, pointers kept as addresses) until the next reset. Scripted outcomes take
 * the place of the device store for the calls they are meant for, one call each, in the order
 * they were queued; calls with nothing scripted go to the store as usual. */
#ifndef QVAPI_TEST_CONTROL_H
#define QVAPI_TEST_CONTROL_H

#include <stdint.h>

#include "qvapi/QVAPI.h"

/* Which entry point a record is of. */
#define QVTEST_INIT 1
#define QVTEST_CONNECT 2
#define QVTEST_DO_ACTION 3
#define QVTEST_CONFIG_FROM_FILE 4
#define QVTEST_DISCONNECT 5

/* A scripted size that means: apply the length protocol to the scripted answer. */
#define QVTEST_PROTOCOL_SIZE 0xFFFFFFFFu

/* One recorded call. Texts are copies (null where the argument was null) that stay valid until
 * the next QVTest_Reset; addresses are the pointers as passed. */
typedef struct QVTestCall {
    int function;            /* QVTEST_... */
    QVHANDLE handle;         /* the handle argument; QV_ConnectA: the handle it stored (or null) */
    const char* texts[3];    /* Init: code. Connect: name. DoAction: action, request.
                                ConfigFromFile: first, second. */
    const void* addresses[4];/* Init: code. Connect: handle variable, name. DoAction: action,
                                request, answer, length. ConfigFromFile: first, second, answer,
                                length. */
    int32_t numbers[4];      /* Init: length. Connect: reserved. DoAction: reserved1, reserved2,
                                passThrough, reserved3. ConfigFromFile: passThrough. */
    uint32_t lengthIn;       /* *length on entry (0 when the pointer was null) */
    uint32_t lengthOut;      /* *length on return */
    uint32_t result;         /* what the call returned */
} QVTestCall;

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every record and script, closes every connection, empties the store (without touching
 * a store file) and starts recording. */
QV_API void QV_CALL QVTest_Reset(void);
/* Stops recording and forgets the records; scripts are kept. */
QV_API void QV_CALL QVTest_StopRecording(void);
/* Number of calls recorded since the last reset. */
QV_API uint32_t QV_CALL QVTest_CallCount(void);
/* Copies record `index` (0 = the first) into *call; 0 when there is no such record. */
QV_API int QV_CALL QVTest_GetCall(uint32_t index, QVTestCall* call);
/* Number of recorded calls of one entry point. */
QV_API uint32_t QV_CALL QVTest_CountOf(int function);

/* The next QV_ConnectA fails with `result` and stores `leftInHandle` in *handle (null leaves
 * it alone). */
QV_API void QV_CALL QVTest_FailNextConnect(uint32_t result, QVHANDLE leftInHandle);
/* The next QV_DoActionA or QV_DoConfigFromFileA does not reach the store: it returns `result`;
 * `answer` (null: none) is written with its NUL when it fits the buffer; then *length becomes
 * `reportedSize`, or with QVTEST_PROTOCOL_SIZE the length protocol applies to the answer
 * (size needed when it does not fit, with QV_E_MORE_DATA in place of `result`). */
QV_API void QV_CALL QVTest_ScriptAnswer(uint32_t result, const char* answer, uint32_t reportedSize);
/* Number of scripted outcomes not used yet. */
QV_API uint32_t QV_CALL QVTest_PendingScripts(void);

#ifdef __cplusplus
}
#endif

#endif /* QVAPI_TEST_CONTROL_H */
