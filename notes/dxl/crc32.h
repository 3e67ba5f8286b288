// CCrc32: the standard CRC-32 (reflected polynomial 0xEDB88320, as zlib
// computes it), resumable and eight bytes at a time, with its text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
