// The standard CRC-32 (as zlib and IEEE 802.3 compute it) of texts and byte
// runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class Crc32Table {
 public:
  Crc32Table();

  // The CRC-32 of the text's bytes.
  uint32_t StringCrc32(std::string_view text) const;

  // One step of a running CRC: the state starts at 0xFFFFFFFF and the final
  // value is its complement.
  uint32_t Update(uint32_t state, const void* data, size_t size) const;

  uint32_t entry(size_t index) const { return table_[index]; }

 private:
  std::array<uint32_t, 256> table_;
};

// A table built once for everyone who only needs the standard CRC.
const Crc32Table& StandardCrc32Table();
