// The standard CRC-32 (reflected polynomial 0xEDB88320, as zlib and IEEE
// 802.3 compute it), eight bytes at a time. Two views of the one computation:
// Crc32Table, the table and running state the setup library and file
// checksums use, and CCrc32, the resumable value with its hexadecimal texts
// that the DXL post-processing marks design elements and items with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One step of a running CRC: the state starts at 0xFFFFFFFF and the final
// value is its complement.
uint32_t UpdateCrc32State(uint32_t state, const void* data, size_t size);

class Crc32Table {
 public:
  // The CRC-32 of the text's bytes.
  uint32_t StringCrc32(std::string_view text) const;

  uint32_t Update(uint32_t state, const void* data, size_t size) const {
    return UpdateCrc32State(state, data, size);
  }

  // The byte table of the polynomial.
  uint32_t entry(size_t index) const;
};

// A table for everyone who only needs the standard CRC.
const Crc32Table& StandardCrc32Table();

class CCrc32 {
 public:
  CCrc32() = default;

  void Reset() { m_value = 0; }
  // Continues the CRC over more bytes; returns the address after the last one.
  const uint8_t* Update(const void* bytes, size_t length);
  uint32_t GetValue() const { return m_value; }

  // Eight lower-case hexadecimal digits, most significant first.
  std::string GetHex() const;
  std::string ComputeHex(const void* bytes, size_t length);
  std::string ComputeHex(const std::string& text);
  // Eight upper-case digits.
  std::string ComputeHexUpper(const void* bytes, size_t length);
  std::string FromString(const std::string& text);

 private:
  uint32_t m_value = 0;
};
