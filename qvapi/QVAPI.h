/* QVAPI: the client library of the device-management service (the project's stand-in).
 *
 * A client initialises the library with its client code, connects under a client name and then
 * sends actions ("Get", "Set") and configuration files over the handle it got. The stand-in keeps
 * a small device store: a settings tree in memory for the life of the process, or, when the
 * environment variable QVAPI_STORE names a file, in that file, shared by every process that names
 * it. A missing or empty file is an empty store; a file that is not XML makes QV_ConnectA (and
 * any later call that reads it) fail with QV_E_STORE_FILE.
 *
 * The store file. Every call on it holds an advisory lock on the file "<store>.lock" beside it
 * (flock on Linux, LockFileEx on Windows): a shared lock to read the store (QV_ConnectA, Get), an
 * exclusive one for a change (Set, configuration file). Under the lock the file is read again
 * when another process changed it since this one last read or wrote it, so a client that stays
 * connected sees, and keeps, what other processes stored; a change is then merged and the file
 * replaced whole (written to a temporary file beside it, flushed, renamed over it), so a crash
 * leaves the old contents or the new, never half of them. The lock file stays. The owner's
 * choices are kept: a store path that is a symbolic link keeps the link, the file it leads to is
 * replaced (and the lock is taken beside that file, so every name of one store shares it); the
 * file keeps its mode, and a new one is its owner's only; a store file (or folder) that the user
 * may not write refuses every change with QV_E_STORE_READ_ONLY and is left as it is.
 *
 *   Set   merges the request's tree into the store: missing elements are created, texts and
 *         attributes are copied, everything else is kept. Elements are matched by name, so
 *         siblings of one name in a request are one setting (the last one's values win). A stored
 *         element holds a text or children, not both: giving a text element children drops its
 *         text, as the toolkit's editing does. The
 *         request's root must have the name of the store's root (an empty store takes it);
 *         otherwise QV_E_BAD_TARGET. The answer is "<result>ok</result>".
 *   Get   answers with the stored elements that the request names: the request's root names the
 *         store's root, its children the stored children, and so on; an element of the request
 *         without children asks for the whole stored subtree. Elements that the store lacks are
 *         left out, so the answer always has the request's root and may be only that. Attributes
 *         and texts of the request are ignored.
 *   config  the first text is the path of an XML file, the second where in the store it applies:
 *         "" or "/" for the store's root, or a path expression of the toolkit that selects exactly
 *         one stored element. Such a path starts at the root's children: "/network" and "network"
 *         name the element network below the root, "//host" every host; the root itself is "/".
 *         The file's root element is merged into the selected element as a child (its name matched
 *         against the children there); at the root, the file's root is merged with the store's root,
 *         whose name it must have. The answer is "<result>ok</result>". A file that is missing or
 *         unreadable (QV_E_FILE_NOT_READ), not well-formed (QV_E_MALFORMED) or a target that
 *         selects no element or several (QV_E_BAD_TARGET) changes nothing.
 *
 * The length protocol of every call with an answer: on entry *length holds the size of the answer
 * buffer in bytes. An answer that fits is left NUL-terminated in the buffer and *length is left
 * as it was. One that does not fit leaves the buffer untouched, stores the size needed (bytes,
 * terminator included) in *length and returns QV_E_MORE_DATA; the request's effect (of a Set or a
 * configuration file) has then already been applied. A failure other than QV_E_MORE_DATA touches
 * neither the buffer nor *length and changes nothing in the store.
 *
 * All entry points may be called from several threads at once; calls are served one at a time. */
#ifndef QVAPI_H
#define QVAPI_H

#include <stdint.h>

#if defined(_WIN32)
#define QV_CALL __stdcall
#ifdef QVAPI_BUILDING
#define QV_API __declspec(dllexport)
#else
#define QV_API __declspec(dllimport)
#endif
#else
/* The calling convention of the entry points: __stdcall on Windows, the default elsewhere. */
#define QV_CALL
/* The entry points' linkage: exported by the library, imported by its users (on Windows). */
#define QV_API __attribute__((visibility("default")))
#endif

/* A connection handle; null is never a valid one. */
typedef void* QVHANDLE;

/* Result codes. */
#define QV_OK 0x00000000u
/* A pointer argument is null, or a length is 0. */
#define QV_E_INVALID_ARGUMENT 0xC0510001u
/* QV_ConnectA: the latest QV_Init did not carry the expected client code (or there was none). */
#define QV_E_CLIENT_REFUSED 0xC0510002u
/* The handle is not one of an open connection. */
#define QV_E_UNKNOWN_HANDLE 0xC0510003u
/* The answer does not fit the buffer; *length holds the size needed. */
#define QV_E_MORE_DATA 0xC0510004u
/* QV_DoActionA: the action is neither "Get" nor "Set". */
#define QV_E_UNKNOWN_ACTION 0xC0510005u
/* The request (or the configuration file) is not a well-formed XML document. */
#define QV_E_MALFORMED 0xC0510006u
/* QV_DoConfigFromFileA: the file cannot be read. */
#define QV_E_FILE_NOT_READ 0xC0510007u
/* QV_DoConfigFromFileA: the second text is not a path expression that selects one stored
 * element, or the file's root does not match the store's root at "/". Set: the request's root
 * does not match the store's root. */
#define QV_E_BAD_TARGET 0xC0510008u
/* The store file named by QVAPI_STORE cannot be read, parsed or written (or its lock file
 * cannot be made, as in a missing folder); nothing changed. */
#define QV_E_STORE_FILE 0xC0510009u
/* Memory ran out; nothing changed. */
#define QV_E_OUT_OF_MEMORY 0xC051000Au
/* Set, configuration file: the store file named by QVAPI_STORE, or its folder, may not be
 * written by this user (its mode, a read-only attribute, a read-only file system); the change is
 * refused and nothing changed. */
#define QV_E_STORE_READ_ONLY 0xC051000Bu

#ifdef __cplusplus
extern "C" {
#endif

/* Hands the library the client's code (`length` bytes at `clientCode`). Returns QV_OK, or
 * QV_E_INVALID_ARGUMENT for a null code; either way the code decides the next QV_ConnectA. */
QV_API uint32_t QV_CALL QV_Init(const char* clientCode, uint32_t length);
/* Opens a connection under `clientName` and stores its handle in *handle. Returns QV_OK,
 * QV_E_CLIENT_REFUSED, QV_E_INVALID_ARGUMENT, QV_E_STORE_FILE or QV_E_OUT_OF_MEMORY; on failure
 * *handle is not changed. `reserved` is 0. */
QV_API uint32_t QV_CALL QV_ConnectA(QVHANDLE* handle, const char* clientName, int32_t reserved);
/* Runs `action` ("Get" or "Set") on `request`; the answer follows the length protocol above.
 * A Set on a store file that the user may not write returns QV_E_STORE_READ_ONLY.
 * `reserved1` to `reserved3` are 0; `passThrough` is the client's own value and is not used.
 * Returns QV_OK or one of the failure codes above. */
QV_API uint32_t QV_CALL QV_DoActionA(QVHANDLE handle, int32_t reserved1, const char* action, const char* request,
                                     char* answer, uint32_t* length, int32_t reserved2, int32_t passThrough,
                                     int32_t reserved3);
/* Merges the XML file at path `first` into the store at `second` (see above); the answer follows
 * the length protocol. Returns QV_OK or one of the failure codes above. */
QV_API uint32_t QV_CALL QV_DoConfigFromFileA(QVHANDLE handle, const char* first, const char* second, char* answer,
                                             uint32_t* length, int32_t passThrough);
/* Closes the connection. Returns QV_OK, or QV_E_UNKNOWN_HANDLE. */
QV_API uint32_t QV_CALL QV_Disconnect(QVHANDLE handle);

#ifdef __cplusplus
}
#endif

#endif /* QVAPI_H */
