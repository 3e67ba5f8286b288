// Buffered, bounds-checked reading of a stretch of a source, for readers
// that decode as they read instead of holding the whole file. Every read
// past the stretch's end, or one the source cannot serve, fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/imaging/kit_io.h"

namespace pvl::imaging {

class SourceReader {
 public:
  // Reads [start, end) of the source; ok() is false when start cannot be
  // reached.
  SourceReader(Source& source, uint64_t start, uint64_t end, size_t bufferSize = size_t{1} << 16)
      : source_(source), position_(start), end_(std::max(start, end)), buffer_(bufferSize) {
    ok_ = source.Seek(static_cast<int64_t>(start), 0);
  }

  bool ok() const { return ok_; }
  uint64_t remaining() const { return end_ - position_; }
  bool Has(uint64_t count) const { return count <= remaining(); }

  // Copies count bytes out; false (and no longer ok) past the end.
  bool Bytes(void* out, size_t count) {
    if (!ok_ || !Has(count)) return ok_ = false;
    auto* o = static_cast<uint8_t*>(out);
    size_t buffered = std::min(count, filled_ - at_);
    std::memcpy(o, buffer_.data() + at_, buffered);
    at_ += buffered;
    position_ += buffered;
    count -= buffered;
    o += buffered;
    if (count == 0) return true;
    if (count >= buffer_.size()) {  // large reads go straight to the caller
      if (!source_.ReadExact(o, count)) return ok_ = false;
      position_ += count;
      return true;
    }
    if (!Fill()) return false;
    std::memcpy(o, buffer_.data(), count);
    at_ = count;
    position_ += count;
    return true;
  }
  uint8_t U8() {
    if (at_ < filled_ && ok_ && Has(1)) {
      ++position_;
      return buffer_[at_++];
    }
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  // The next count bytes (count at most the buffer size) without copying
  // them; null past the end.
  const uint8_t* Take(size_t count) {
    if (!ok_ || !Has(count) || count > buffer_.size()) {
      ok_ = false;
      return nullptr;
    }
    if (filled_ - at_ < count) {
      size_t keep = filled_ - at_;
      std::memmove(buffer_.data(), buffer_.data() + at_, keep);
      size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - keep, remaining() - keep));
      if (source_.Read(buffer_.data() + keep, want) != want) {
        ok_ = false;
        return nullptr;
      }
      at_ = 0;
      filled_ = keep + want;
    }
    const uint8_t* p = buffer_.data() + at_;
    at_ += count;
    position_ += count;
    return p;
  }

 private:
  // Refills the empty buffer from the current position.
  bool Fill() {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), remaining()));
    at_ = filled_ = 0;
    if (source_.Read(buffer_.data(), want) != want) return ok_ = false;
    filled_ = want;
    return true;
  }

  Source& source_;
  uint64_t position_;
  uint64_t end_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  bool ok_ = true;
};

}  // namespace pvl::imaging
