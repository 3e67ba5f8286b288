#include "notes/xml/xml_elem_array.h"

#include <algorithm>

int32_t CXmlElemArray::SegmentLength(size_t segment) const {
  if (size_ == 0) return 0;
  const size_t last = static_cast<size_t>((size_ - 1) >> kSegmentBits);
  if (segment < last) return kSegmentSize;
  if (segment == last) return size_ - static_cast<int32_t>(last << kSegmentBits);
  return 0;
}

void CXmlElemArray::Grow(int32_t n) {
  if (n <= size_) return;
  // An empty index has no last segment: the next one is segment 0.
  const int32_t curLast = size_ == 0 ? -1 : (size_ - 1) >> kSegmentBits;
  int32_t newLast = (n - 1) >> kSegmentBits;
  if (newLast > curLast + 1) {
    newLast = curLast + 1;
    n = (newLast + 1) << kSegmentBits;
  }
  if (segments_.size() <= static_cast<size_t>(newLast)) {
    segments_.reserve(2 * static_cast<size_t>(newLast) + 4);
    segments_.resize(static_cast<size_t>(newLast) + 1);
  }
  // The former last segment is filled up to a whole segment before a new
  // one starts, so that every segment but the last holds 65536 entries.
  if (newLast > curLast && curLast >= 0) {
    const int32_t held = SegmentLength(static_cast<size_t>(curLast));
    if (held < kSegmentSize) {
      auto full = std::make_unique<CXmlElemEntry[]>(kSegmentSize);
      std::copy_n(segments_[static_cast<size_t>(curLast)].get(), held, full.get());
      segments_[static_cast<size_t>(curLast)] = std::move(full);
    }
  }
  const int32_t newLength = n - (newLast << kSegmentBits);
  auto segment = std::make_unique<CXmlElemEntry[]>(static_cast<size_t>(newLength));
  if (newLast == curLast) {
    std::copy_n(segments_[static_cast<size_t>(curLast)].get(), SegmentLength(static_cast<size_t>(curLast)),
                segment.get());
  }
  segments_[static_cast<size_t>(newLast)] = std::move(segment);
  size_ = n;
}

void CXmlElemArray::Clear() {
  segments_.clear();
  size_ = 0;
}

void CXmlElemArray::CopyFrom(const CXmlElemArray& other, int32_t count) {
  Clear();
  // Grow may stop at the end of the next segment; keep asking.
  while (size_ < count) Grow(count);
  const int32_t copied = std::min(count, other.size_);
  for (int32_t i = 0; i < copied; ++i) GetEntry(i) = other.GetEntry(i);
}
