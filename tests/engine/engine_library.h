// The built engine library as its callers load it (dlopen of the build's
// bin folder), with the exports these tests call, and a registry store of
// the test's own in which the engine keeps its last error.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/win/registry_store.h"
#include "tests/support/private_registry.h"

namespace pvl::test {

// Holds the library handle and one function pointer per export. A pointer stays null when the
// library fails to load or when dlsym finds no symbol of that name.
struct EngineLibrary {
  using ImportImageFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using ImportImageAsResourceFn = int (*)(const char*, const char*, const char*, const char*, int, int, const char*,
                                          const char*, const char*);
  void* handle = nullptr;
  ImportImageFn ImportImage = nullptr;
  ImportImageFn AttachImage = nullptr;
  ImportImageAsResourceFn ImportImageAsResource = nullptr;
  int (*ProcessImage)(const char*, const char*, const char*) = nullptr;
  int (*ConvertImage)(const char*, const char*, int, const char*) = nullptr;
  int (*RotatePVLImage)(const char*, const char*, int, int, int, int, const char*) = nullptr;
  int (*SetPVLExifOrientation)(const char*, int, const char*) = nullptr;
  int (*CopyPVLImage)(const char*, const char*, const char*) = nullptr;
  int (*GetLastPVLError)(char*, int) = nullptr;

  EngineLibrary() {
    // RTLD_NOW resolves all of the library's symbols at load, so a missing dependency makes dlopen
    // fail here and leaves every pointer null. RTLD_LOCAL keeps its symbols out of lookups by
    // libraries loaded later.
    handle = ::dlopen(PVL_BIN_DIR "/libqlpvl.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Bind(ImportImage, "ImportImage");
    Bind(AttachImage, "AttachImage");
    Bind(ImportImageAsResource, "ImportImageAsResource");
    Bind(ProcessImage, "ProcessImage");
    Bind(ConvertImage, "ConvertImage");
    Bind(RotatePVLImage, "RotatePVLImage");
    Bind(SetPVLExifOrientation, "SetPVLExifOrientation");
    Bind(CopyPVLImage, "CopyPVLImage");
    Bind(GetLastPVLError, "GetLastPVLError");
  }
  // Casts the untyped dlsym result to the field's own pointer type, deduced from the field, so
  // each field's type and its name string must agree by hand.
  template <typename Fn>
  void Bind(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
  }

  struct LastError {
    int number = 0;
    std::string text;
  };
  // Fills a zeroed 1024-byte buffer through GetLastPVLError and pairs it with the number that call
  // returns. The zero fill keeps the text terminated when the export writes nothing.
  LastError ReadLastError() const {
    char buffer[1024] = {};
    LastError error;
    error.number = GetLastPVLError(buffer, sizeof buffer);
    error.text = buffer;
    return error;
  }
};

// A function-local static loads the library once, on the first call, and every test in the process
// then shares that one handle.
inline const EngineLibrary& Engine() {
  static EngineLibrary library;
  return library;
}

}  // namespace pvl::test
