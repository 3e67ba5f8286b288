// Private parts of CXmlDocument shared by its source files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "notes/xml/xml_document.h"
#include "notes/xml/xml_text_util.h"

// One saved position.
struct CXmlDocument::PositionMap {
  struct Slot {
    std::string name;
    int32_t index = 0;
    int32_t flags = 0;  // kCurrent, kChild, kInUse
  };
  enum : int32_t { kCurrent = 0x1, kChild = 0x2, kInUse = 0x4 };
  explicit PositionMap(int32_t bucketCount) : buckets(static_cast<size_t>(bucketCount > 0 ? bucketCount : 7)) {}
  std::vector<std::vector<Slot>> buckets;

  // The sum of the name's bytes, each taken as a signed byte, read as an
  // unsigned 32-bit number, modulo the bucket count.
  std::vector<Slot>& BucketOf(const char* name) {
    uint32_t sum = 0;
    for (const char* p = name; *p != '\0'; ++p) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return buckets[sum % buckets.size()];
  }
};

struct CXmlDocument::PositionMaps {
  std::vector<std::unique_ptr<PositionMap>> maps;
};
