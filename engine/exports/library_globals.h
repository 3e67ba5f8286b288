// What the engine library records about itself when it is loaded: its
// module handle (the address it is loaded at) and the version numbers of its
// file, read from the file's version record. Set once at load time, only
// read afterwards.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "engine/call_last_error.h"

namespace pvl::engine {

void* LibraryModuleHandle();
uint32_t LibraryMajorVersion();
uint32_t LibraryMinorVersion();
uint32_t LibraryBuildNumber();
// The library's own file; empty when it cannot be told.
std::string LibraryPath();

// Every export's body runs through this guard: nothing thrown leaves the
// library, the export answers `failure` instead.
template <typename Result, typename Fn>
Result Guarded(Result failure, Fn&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// The guard of the exports that run the engine: as Guarded, and the last
// error is this call's own (call_last_error.h); an exception that reaches
// the boundary fails the call and is stored by its message.
template <typename Fn>
int GuardedRun(const char* exportName, int failure, Fn&& body) noexcept {
  try {
    BeginCallLastError();
    const int result = body();
    EndCallLastError(exportName, result);
    return result;
  } catch (const std::exception& e) {
    StoreExceptionLastError(exportName, e.what());
  } catch (...) {
    StoreExceptionLastError(exportName, "an exception of an unknown type");
  }
  return failure;
}

// A caller's text; a null pointer reads as the empty text.
inline std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Copies at most size - 1 bytes and a NUL into a caller's buffer of `size`
// bytes, the rest of it cleared; nothing for a null buffer or a size of 0
// or less.
void CopyToCallerBuffer(const std::string& text, char* buffer, int size);

}  // namespace pvl::engine
