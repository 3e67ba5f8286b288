// The last error of one call of an export that runs the engine. The caller
// reads it after a failed call to learn why; so it must be this call's own:
// never the reason of an earlier call, of this process or another.
#pragma once

// Stores "OK" (999): the call starts with no error of its own.
void BeginCallLastError();
// A call that failed and stored no reason of its own stores one naming the
// export and its result; a successful call keeps what it stored (at least
// the "OK" of its start).
void EndCallLastError(const char* exportName, int result);
// An exception that reached the export's boundary, stored with its message.
void StoreExceptionLastError(const char* exportName, const char* what);
// True when the latest last error this thread stored is the "OK" of a call's
// start, or nothing was stored yet.
bool LastErrorIsStillCleared();
