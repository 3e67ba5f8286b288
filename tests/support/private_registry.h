// A registry store of the test's own: PICTAVEL_REGISTRY_DIR points at a
// fresh folder while the object lives, and back where it pointed after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/win/registry_store.h"
#include "tests/support/temp_dir.h"

namespace pvl::test {

// The key under which the engine keeps its settings and last error: with it
// present the engine stores its last error, without it the engine does not.
inline constexpr const char* kProductKey = "Software\\Quenlor\\Pictavel";

class PrivateRegistry {
 public:
  explicit PrivateRegistry(bool withProductKey = true) {
    if (const char* old = std::getenv("PICTAVEL_REGISTRY_DIR")) previous_ = old;
    ::setenv("PICTAVEL_REGISTRY_DIR", dir_.str().c_str(), 1);
    if (withProductKey) {
      HKEY key = nullptr;
      EXPECT_EQ(pvl::win::RegCreateKeyEx(HKEY_CURRENT_USER, kProductKey, 0, KEY_ALL_ACCESS, &key), 0);
      pvl::win::RegCloseKey(key);
    }
  }
  ~PrivateRegistry() {
    if (previous_)
      ::setenv("PICTAVEL_REGISTRY_DIR", previous_->c_str(), 1);
    else
      ::unsetenv("PICTAVEL_REGISTRY_DIR");
  }
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace pvl::test
