// Library start-up: when the engine library is loaded into a process it
// records its module handle and its own version numbers.
#include <dlfcn.h>

#include <cstring>

#include "common/version_info.h"
#include "engine/exports/library_globals.h"
#include "platform/win/module.h"

namespace {

constexpr uint32_t kProcessAttach = 1;

void* g_moduleHandle = nullptr;
uint32_t g_majorVersion = 0;
uint32_t g_minorVersion = 0;
uint32_t g_buildNumber = 0;

}  // namespace

// The attach work of the library; other reasons do nothing. Always true.
int DllMain(void* module, uint32_t reason, void* /*reserved*/) {
  if (reason != kProcessAttach) return 1;
  g_moduleHandle = module;
  g_majorVersion = g_minorVersion = g_buildNumber = 0;
  const std::string path = pvl::engine::LibraryPath();
  if (!path.empty()) {
    CVersionInfo version(path);
    g_majorVersion = version.GetMajorVersion();
    g_minorVersion = version.GetMinorVersion();
    g_buildNumber = version.GetBuildNumber();
  }
  return 1;
}

namespace {

__attribute__((constructor)) void AttachLibrary() {
  try {
    Dl_info info{};
    void* base = ::dladdr(reinterpret_cast<void*>(&AttachLibrary), &info) != 0 ? info.dli_fbase : nullptr;
    DllMain(base, kProcessAttach, nullptr);
  } catch (...) {
    // A library that cannot read its version still loads; the numbers stay 0.
  }
}

}  // namespace

namespace pvl::engine {

void* LibraryModuleHandle() { return g_moduleHandle; }
uint32_t LibraryMajorVersion() { return g_majorVersion; }
uint32_t LibraryMinorVersion() { return g_minorVersion; }
uint32_t LibraryBuildNumber() { return g_buildNumber; }

std::string LibraryPath() { return pvl::win::ModulePathOf(reinterpret_cast<const void*>(&LibraryPath)); }

void CopyToCallerBuffer(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const size_t capacity = static_cast<size_t>(size);
  const size_t n = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, 0, capacity - n);
}

}  // namespace pvl::engine
