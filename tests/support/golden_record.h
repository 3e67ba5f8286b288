// Digests of results checked against a record kept beside the tests, one
// "name hex-digest" line each. A faster path must give the recorded bytes;
// after a change meant to alter results, run the suite with PVL_WRITE_GOLDEN=1
// to write the record afresh.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace pvl::test {

// FNV-1a over `size` bytes, continued from `hash`.
inline uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ull) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// With PVL_WRITE_GOLDEN set, writes `now` as the record and skips the test.
// Otherwise the record must hold exactly the names of `now`, each with the
// same digest.
inline void ExpectRecordedDigests(const std::string& record, const std::map<std::string, uint64_t>& now) {
  if (std::getenv("PVL_WRITE_GOLDEN") != nullptr) {
    std::ofstream file(record);
    for (const auto& [name, h] : now) file << name << ' ' << std::hex << h << std::dec << '\n';
    GTEST_SKIP() << "record written to " << record;
  }
  std::ifstream file(record);
  ASSERT_TRUE(file) << record;
  std::map<std::string, uint64_t> recorded;
  std::string name;
  uint64_t h = 0;
  while (file >> name >> std::hex >> h >> std::dec) recorded[name] = h;
  ASSERT_EQ(recorded.size(), now.size());
  for (const auto& [key, value] : now) {
    const auto it = recorded.find(key);
    ASSERT_NE(it, recorded.end()) << key;
    EXPECT_EQ(it->second, value) << key;
  }
}

}  // namespace pvl::test
