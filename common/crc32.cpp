#include "common/crc32.h"

namespace {

uint32_t Reflect(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; ++i) {
    if (value & (1u << i)) out |= 1u << (bits - 1 - i);
  }
  return out;
}

}  // namespace

Crc32Table::Crc32Table() {
  // Each entry: the index reflected in 8 bits, moved to the top byte, run
  // through the (unreflected) polynomial 8 times, then reflected in 32 bits.
  constexpr uint32_t kPolynomial = 0x04C11DB7;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = Reflect(i, 8) << 24;
    for (int k = 0; k < 8; ++k) v = (v << 1) ^ ((v & 0x80000000u) ? kPolynomial : 0);
    table_[i] = Reflect(v, 32);
  }
}

uint32_t Crc32Table::Update(uint32_t state, const void* data, size_t size) const {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) state = (state >> 8) ^ table_[(state ^ p[i]) & 0xFF];
  return state;
}

uint32_t Crc32Table::StringCrc32(std::string_view text) const {
  return ~Update(0xFFFFFFFFu, text.data(), text.size());
}

const Crc32Table& StandardCrc32Table() {
  static const Crc32Table table;
  return table;
}
