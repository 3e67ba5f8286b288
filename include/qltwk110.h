/* qltwk110.h - the exported functions of libqltwk110.so, the installation
 * support library an installer calls: Notes client detection and closing,
 * the Notes client's registry keys, registry keys and values the
 * installation needs, a CRC-32 identifier and a seconds-of-the-day timer.
 *
 * Conventions shared by every function:
 * - Strings are NUL-terminated UTF-8 texts owned by the caller; a null
 *   pointer reads as the empty text. The library keeps no pointer after it
 *   returns, starts no thread, writes no file and keeps no state.
 * - Every key path, value name and cipher key comes from the caller; the
 *   library names none of its own. Registry keys live in Pictavel's
 *   registry store ($PICTAVEL_REGISTRY_DIR).
 * - Hive selectors: 1 is HKEY_CURRENT_USER and anything else
 *   HKEY_LOCAL_MACHINE, except for CreateFullAccessKey (the other way
 *   round).
 *
 * Build against it with: cc prog.c $(pkg-config --cflags --libs qltwk110)
 */
#ifndef QLTWK110_H
#define QLTWK110_H

#include <stdint.h>

/* Calling conventions of the exports. They only mean something on 32-bit
 * x86; on x86_64 there is one convention and both expand to nothing. */
#if defined(__i386__) && defined(__GNUC__)
#define QLTWK110_STDCALL __attribute__((stdcall))
#define QLTWK110_CDECL __attribute__((cdecl))
#else
#define QLTWK110_STDCALL
#define QLTWK110_CDECL
#endif

#if defined(__GNUC__)
#define QLTWK110_API __attribute__((visibility("default")))
#else
#define QLTWK110_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds of the local day when `start` is 0; otherwise the seconds since
 * `start`, or 0 when more than `limit` have passed. */
QLTWK110_API int32_t QLTWK110_STDCALL CheckSpeedReader(int32_t start, int32_t limit);

/* The CRC-32 of the upper-cased text. */
QLTWK110_API uint32_t QLTWK110_STDCALL CreateID(const char* text);

/* 0 no Notes client running, 1 a client, 2 a client in single-window
 * mode. */
QLTWK110_API int32_t QLTWK110_CDECL IsNotesActive(void);

/* As IsNotesActive; a client found is asked to close (no waiting). */
QLTWK110_API int32_t QLTWK110_CDECL StopNotes(void);

/* Direction 0 encrypts `text` under `key` (AES-128) into upper-case
 * hexadecimal, any other value decrypts such a text; the result is stored
 * as REG_SZ value `valueName` of `subKey`. 0 stored, 1 empty result, 2 key
 * not created or value not written. */
QLTWK110_API int32_t QLTWK110_STDCALL MakeNameEx(int32_t direction, const char* text, const char* key,
                                                 int32_t hive, const char* subKey, const char* valueName);

/* Writes the names of the sub-keys of `subKey`, joined with ";" and
 * trimmed, into the caller's `buffer` (at most size - 1 bytes and a NUL);
 * a key that cannot be opened gives "", a key without sub-keys leaves the
 * buffer as it was. Returns `buffer` itself (caller-owned, never
 * allocated). */
QLTWK110_API char* QLTWK110_STDCALL GetNotesClientKeys(int32_t hive, const char* subKey, char* buffer,
                                                       int32_t size);

/* Opens or creates `keyPath` (hive 1 HKEY_LOCAL_MACHINE, else
 * HKEY_CURRENT_USER). The registry result, 0 for success. The key keeps its
 * owner's rights only: access is never widened to everyone. */
QLTWK110_API int32_t QLTWK110_CDECL CreateFullAccessKey(int32_t hive, const char* keyPath);

/* Stores the short form of `path` (on this system the path itself) as
 * REG_SZ value `valueName` of `subKey`. 0 stored, 2 key not created or
 * value not written. */
QLTWK110_API int32_t QLTWK110_STDCALL GetShortFileNameEx(const char* path, int32_t hive, const char* subKey,
                                                         const char* valueName);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QLTWK110_H */
