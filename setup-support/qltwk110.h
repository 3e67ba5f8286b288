// The exported functions of libqltwk110.so, the installation support library
// an installer loads: Notes client detection and closing, Notes client
// registry keys, registry keys and values the installation needs, a CRC-32
// identifier and a seconds-of-the-day timer. Strings are NUL-terminated
// UTF-8 owned by the caller; every key path, value name and cipher key comes
// from the caller. No function lets an exception out.
#pragma once

#include <cstdint>

#include "platform/win/export.h"

// Seconds of the local day; with start != 0 the seconds since start, or 0
// when more than `limit` have passed.
PVL_EXPORT int32_t CheckSpeedReader(int32_t start, int32_t limit);

// The CRC-32 of the upper-cased text.
PVL_EXPORT uint32_t CreateID(const char* text);

// 0 no Notes client, 1 a client, 2 a client in single-window mode.
PVL_EXPORT int32_t IsNotesActive();

// As IsNotesActive; a client found is asked to close (no waiting).
PVL_EXPORT int32_t StopNotes();

// Direction 0 encrypts `text` under `key` into upper-case hexadecimal, any
// other value decrypts such a text; the result is stored as REG_SZ value
// `valueName` of `subKey` (hive 1 HKEY_CURRENT_USER, else
// HKEY_LOCAL_MACHINE). 0 stored, 1 empty result, 2 key not created or value
// not written.
PVL_EXPORT int32_t MakeNameEx(int32_t direction, const char* text, const char* key, int32_t hive,
                              const char* subKey, const char* valueName);

// The names of the sub-keys of `subKey` (hive 1 HKEY_CURRENT_USER, else
// HKEY_LOCAL_MACHINE) joined with ";" into `buffer` (at most size - 1
// characters), trimmed of blanks. A key that cannot be opened gives ""; a
// key without sub-keys leaves the buffer as it was. Returns `buffer`.
PVL_EXPORT char* GetNotesClientKeys(int32_t hive, const char* subKey, char* buffer, int32_t size);

// Opens or creates `keyPath` (hive 1 HKEY_LOCAL_MACHINE, else
// HKEY_CURRENT_USER). Returns the registry result, 0 for success. The key
// keeps its owner's rights only: access is never widened to everyone.
PVL_EXPORT int32_t CreateFullAccessKey(int32_t hive, const char* keyPath);

// Stores the short form of `path` (the path itself) as REG_SZ value
// `valueName` of `subKey` (hive 1 HKEY_CURRENT_USER, else
// HKEY_LOCAL_MACHINE). 0 stored, 2 key not created or value not written.
PVL_EXPORT int32_t GetShortFileNameEx(const char* path, int32_t hive, const char* subKey,
                                      const char* valueName);
