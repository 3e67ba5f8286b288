// The element index of an XML document: one entry per element, placed in
// fixed segments so that an entry never moves once it has been given out and
// growing the index copies at most one segment.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One element of the document. Offsets and lengths are byte positions in the
// document text. The tag lengths and the nesting level are kept as whole
// words: packing them into bit fields would let a long end tag or a deep
// nesting spill into the neighbouring field and corrupt the index.
struct CXmlElemEntry {
  int32_t start = 0;           // offset of the element's "<"
  int32_t length = 0;          // through the end tag, or the start tag alone
  int32_t startTagLength = 0;  // through the start tag's ">"
  int32_t endTagLength = 0;    // 0 when the element has no end tag
  int32_t level = 0;           // nesting level: the root element is 0
  uint32_t flags = 0;          // element flags below
  int32_t parent = 0;          // 0 is the document entry
  int32_t firstChild = 0;      // 0 for none
  int32_t next = 0;            // next sibling, 0 for the last one
  int32_t prev = 0;            // previous sibling; the first child names the last one

  enum : uint32_t {
    kFree = 0x20000,
    kFirstChild = 0x80000,
    kNoEndTag = 0x100000,
    kIllFormed = 0x200000,
    kIllDocument = 0x800000,
    kUserFlags = 0xF000000,
  };

  int32_t ContentStart() const { return start + startTagLength; }
  int32_t ContentLength() const { return length - startTagLength - endTagLength; }
  bool IsEmpty() const { return endTagLength == 0; }
};

class CXmlElemArray {
 public:
  static constexpr int kSegmentBits = 16;
  static constexpr int32_t kSegmentSize = 1 << kSegmentBits;

  CXmlElemArray() = default;
  CXmlElemArray(const CXmlElemArray&) = delete;
  CXmlElemArray& operator=(const CXmlElemArray&) = delete;

  CXmlElemEntry& GetEntry(int32_t index) {
    return segments_[static_cast<size_t>(index >> kSegmentBits)][index & (kSegmentSize - 1)];
  }
  const CXmlElemEntry& GetEntry(int32_t index) const {
    return segments_[static_cast<size_t>(index >> kSegmentBits)][index & (kSegmentSize - 1)];
  }
  int32_t GetSize() const { return size_; }

  // Grows the index towards n entries; one call never reaches beyond the end
  // of the next segment. Never shrinks.
  void Grow(int32_t n);
  // Frees every segment (the index becomes empty).
  void Clear();
  // Sizes this index to count entries and copies the other's entries into
  // it (as many as both hold).
  void CopyFrom(const CXmlElemArray& other, int32_t count);

 private:
  int32_t SegmentLength(size_t segment) const;

  std::vector<std::unique_ptr<CXmlElemEntry[]>> segments_;
  int32_t size_ = 0;
};
