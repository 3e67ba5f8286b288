/*
 * Brackets each export call: the start stores the cleared "OK" marker, and the end stores a
 * call-failed reason only when a failed call left that marker in place.
 */
#include "engine/call_last_error.h"

#include "engine/engine_errors.h"
#include "engine/import_engine.h"

void BeginCallLastError() { StoreLastError(kLastErrorCleared, ""); }

void EndCallLastError(const char* exportName, int result) {
  if (result != 0 && LastErrorIsStillCleared()) StoreLastError(kErrorCallFailed, exportName, result);
}

void StoreExceptionLastError(const char* exportName, const char* what) {
  StoreLastError(kErrorUnexpectedException, exportName, what);
}
