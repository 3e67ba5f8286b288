#include "notes/dxl/crc32.h"

#include <array>
#include <cctype>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the byte table of the polynomial; table k advances a byte's
// contribution by k more bytes, so eight bytes fold in one step.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

inline uint32_t LoadLittleEndian(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string Hex(uint32_t value, const char* digits) {
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 0xF];
  return text;
}

}  // namespace

const uint8_t* CCrc32::Update(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p) return p;
  uint32_t crc = ~m_value;
  const auto& t = kTables;
  while (length >= 8) {
    crc ^= LoadLittleEndian(p);
    uint32_t w = LoadLittleEndian(p + 4);
    crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][crc >> 24] ^
          t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24];
    p += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
  m_value = ~crc;
  return p;
}

std::string CCrc32::GetHex() const { return Hex(m_value, "0123456789abcdef"); }

std::string CCrc32::ComputeHex(const void* bytes, size_t length) {
  Reset();
  Update(bytes, length);
  return GetHex();
}

std::string CCrc32::ComputeHex(const std::string& text) { return ComputeHex(text.data(), text.size()); }

std::string CCrc32::ComputeHexUpper(const void* bytes, size_t length) {
  Reset();
  Update(bytes, length);
  return Hex(m_value, "0123456789ABCDEF");
}

std::string CCrc32::FromString(const std::string& text) { return ComputeHexUpper(text.data(), text.size()); }
