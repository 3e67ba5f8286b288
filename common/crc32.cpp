/*
 * Builds eight lookup tables of the reflected CRC-32 at compile time and folds the input eight
 * bytes per step through them, then finishes leftover bytes one at a time. UpdateCrc32State is the
 * single core. Crc32Table exposes it with the raw running state. CCrc32 keeps the final,
 * complemented value and complements it back before each continuation, so its Reset to 0 is the
 * same as a fresh running state of 0xFFFFFFFF.
 */
#include "common/crc32.h"

#include <array>

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the byte table of the polynomial; table k advances a byte's
// contribution by k more bytes, so eight bytes fold in one step.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One shift per bit, eight per byte, folding in the reflected polynomial whenever the bit
    // shifted out is set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    // Entry i of table k is the CRC contribution of byte i followed by k zero bytes: the previous
    // table's value moves one byte on, and the byte that leaves is folded back through table 0.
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
  // Digits fill from the right, least significant nibble first, so 0x1A gives 0000001a with its
  // leading zeros kept.
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = digits[value & 0xF];
  return text;
}

}  // namespace

uint32_t UpdateCrc32State(uint32_t state, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& t = kTables;
  while (size >= 8) {
    // The first four bytes, read little-endian, merge into the state. The earliest byte still has
    // seven bytes to pass, so it uses table 7, and the last byte of w uses table 0.
    state ^= LoadLittleEndian(p);
    const uint32_t w = LoadLittleEndian(p + 4);
    state = t[7][state & 0xFF] ^ t[6][(state >> 8) & 0xFF] ^ t[5][(state >> 16) & 0xFF] ^ t[4][state >> 24] ^
            t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
  return state;
}

// ---- Crc32Table ---------------------------------------------------------------

uint32_t Crc32Table::StringCrc32(std::string_view text) const {
  return ~UpdateCrc32State(0xFFFFFFFFu, text.data(), text.size());
}

uint32_t Crc32Table::entry(size_t index) const { return kTables[0][index]; }

const Crc32Table& StandardCrc32Table() {
  static const Crc32Table table;
  return table;
}

// ---- CCrc32 -------------------------------------------------------------------

const uint8_t* CCrc32::Update(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p) return p;
  // m_value holds the finished value, so it is complemented into a running state and back again. A
  // null pointer returns null and leaves the value unchanged.
  m_value = ~UpdateCrc32State(~m_value, p, length);
  return p + length;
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
