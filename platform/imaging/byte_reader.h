// Bounds-checked reading of a file held in memory, for the kit's own
// format readers. Every read past the end fails instead of reading on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {

// Borrows data and size without owning them, so the bytes must outlive the reader. Nothing sets
// ok_ back to true: after a failed read or seek it stays false, so a parser can read a run of
// fields and test ok() once at the end.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Taking any allocator lets a ByteBuffer, with its uninitialised allocator, be read as well as a
  // plain byte vector.
  template <typename Allocator>
  explicit ByteReader(const std::vector<uint8_t, Allocator>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* here() const { return data_ + position_; }
  bool ok() const { return ok_; }

  // An offset equal to size_ is allowed and leaves nothing to read. A failing Seek clears ok_ but
  // keeps the old position.
  bool Seek(size_t offset) {
    if (offset > size_) return ok_ = false;
    position_ = offset;
    return true;
  }
  bool Skip(size_t count) {
    // The count is compared with remaining() rather than added to position_ first, so a huge count
    // cannot wrap the position round.
    if (count > remaining()) return ok_ = false;
    position_ += count;
    return true;
  }
  bool Has(size_t count) const { return count <= remaining(); }
  uint8_t U8() {
    // On a short read Fail returns 0 and moves to the end, so every later read fails as well.
    if (!Has(1)) return Fail();
    return data_[position_++];
  }
  uint16_t Le16() {
    if (!Has(2)) return Fail();
    // The first byte is the low one, so 0x34 0x12 gives 0x1234.
    uint16_t v = static_cast<uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
    position_ += 2;
    return v;
  }
  uint32_t Le32() {
    if (!Has(4)) return Fail();
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  uint16_t Be16() {
    if (!Has(2)) return Fail();
    uint16_t v = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
    position_ += 2;
    return v;
  }
  uint32_t Be32() {
    if (!Has(4)) return Fail();
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  }
  bool Bytes(void* out, size_t count) {
    if (!Has(count)) return Fail();
    std::memcpy(out, data_ + position_, count);
    position_ += count;
    return true;
  }

 private:
  uint8_t Fail() {
    ok_ = false;
    // Moving to the end makes Has fail for any non-zero count from here on.
    position_ = size_;
    return 0;
  }
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

// Reads a whole source from its start (at most limit bytes).
inline bool SlurpSource(Source& source, ByteBuffer& bytes,
                        size_t limit = size_t{1} << 31) {
  // The source is put back at offset 0 first, so the read covers the whole file even after earlier
  // reads.
  if (!source.Seek(0, 0)) return false;
  bool ok = false;
  // bytes is replaced by whatever ReadRest returns, even when it reports failure through ok.
  bytes = source.ReadRest(ok, limit);
  return ok;
}

// Little helpers for writers.
inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  // Only the low 16 bits of v are written; higher bits are dropped.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutBe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  // The highest byte goes first: 0x01020304 is written as 01 02 03 04.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace pvl::imaging
