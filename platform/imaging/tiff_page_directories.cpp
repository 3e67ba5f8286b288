/*
 * Walks the page directories of a classic TIFF held in a string, reads their entries as
 * TiffFields, and lets a rewriter put a new directory for a page at the end of the file. The
 * constructor checks the byte-order mark and the number 42. Next follows the link from the header,
 * or from the end of the current page's entries, and keeps every offset in seen_ so a loop ends
 * the walk. Entries and EntriesAt both go through ReadEntries, which shares values by place and
 * length in values_ and charges each new one to valueBytesLeft_. Replace works on the page Next
 * last stood on, reading its directory at offset_ and rewriting the link at linkAt_.
 */
#include "platform/imaging/tiff_page_directories.h"

#include <bitset>
#include <limits>
#include <memory>
#include <utility>

namespace pvl::imaging {

namespace {

TiffIfdReader ReaderOf(const std::string& bytes, bool big) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), big};
}

// A directory offset (type IFD) is a LONG to whoever follows it.
constexpr uint16_t kTypeIfd = 13;

SharedTiffValue ValueOf(const uint8_t* from, size_t bytes) {
  return std::make_shared<const std::vector<uint8_t>>(from, from + bytes);
}

}  // namespace

bool TiffPageDirectories::ReadEntries(uint32_t offset, std::vector<TiffField>& entries, bool (*wanted)(uint16_t),
                                      std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit) {
  entries.clear();
  const TiffIfdReader r = ReaderOf(bytes_, big_);
  // The entry count itself needs two bytes.
  if (!r.Has(offset, 2)) return false;
  const uint16_t count = r.U16(offset);
  // Every 12-byte entry and the 4-byte next link must lie in the data: a count of 3 needs 40 bytes
  // after the count.
  if (!r.Has(offset + 2, uint64_t{count} * 12 + 4)) return false;
  bool whole = true;
  // met marks tags already read; named marks tags already listed as repeated, so each repeated tag
  // is listed once.
  std::bitset<65536> met, named;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = offset + 2 + size_t{i} * 12;
    const uint16_t tag = r.U16(at);
    // A refused tag is passed over before met is set, so it is never read and never counted as
    // repeated.
    if (wanted && !wanted(tag)) continue;
    // Only the first entry of a tag counts, as libtiff reads a directory:
    // its copies are neither read nor carried, however many there are.
    if (met[tag]) {
      if (repeated && !named[tag]) repeated->push_back(tag);
      named[tag] = true;
      continue;
    }
    met[tag] = true;
    TiffField f;
    f.tag = tag;
    f.type = r.U16(at + 2);
    f.count = r.U32(at + 4);
    const size_t unit = TiffTypeSize(f.type);
    // A single value of type IFD is taken as 4 bytes, whatever TiffTypeSize gives for it; so type
    // 13 with count 1 is kept and stored inline, while an unknown type gives 0 bytes and is
    // dropped.
    const uint64_t bytes = f.type == kTypeIfd && f.count == 1 ? 4 : uint64_t{unit} * f.count;
    if (unit == 0 && bytes != 4) {
      whole = false;
      continue;
    }
    // A value of up to 4 bytes lies in the entry's own value field, so it gets its own copy and is
    // never shared.
    if (bytes <= 4) {
      f.value = ValueOf(r.data + at + 8, static_cast<size_t>(bytes));
      entries.push_back(std::move(f));
      continue;
    }
    // A value that lies outside the file is not read, and costs nothing.
    const uint32_t pointer = r.U32(at + 8);
    if (!r.Has(pointer, bytes)) {
      whole = false;
      continue;
    }
    // Keyed by place and length: the same offset read at another length is a separate value.
    const std::pair<uint32_t, uint32_t> place{pointer, static_cast<uint32_t>(bytes)};
    auto value = values_.find(place);
    if (value == values_.end()) {
      // Only a value not yet held is charged: with 100 bytes left, a 60-byte value leaves 40 and a
      // second, different 60-byte value is skipped, though the result stays true.
      if (bytes > valueBytesLeft_) {
        if (overLimit) overLimit->push_back(tag);
        continue;
      }
      valueBytesLeft_ -= static_cast<size_t>(bytes);
      value = values_.emplace(place, ValueOf(r.data + pointer, static_cast<size_t>(bytes))).first;
    }
    f.value = value->second;
    entries.push_back(std::move(f));
  }
  return whole;
}

TiffPageDirectories::TiffPageDirectories(const std::string& file) : bytes_(file) {
  // A file shorter than the 8-byte header leaves the walk invalid.
  if (file.size() < 8) return;
  // "MM" is big-endian and "II" little-endian; any other mark is invalid, and 42 is read in the
  // order the mark gives.
  big_ = file[0] == 'M' && file[1] == 'M';
  valid_ = (big_ || (file[0] == 'I' && file[1] == 'I')) && ReaderOf(file, big_).U16(2) == 42;
}

bool TiffPageDirectories::Next() {
  if (!valid_) return false;
  const TiffIfdReader r = ReaderOf(bytes_, big_);
  // The first call reads the header's link at offset 4; later calls read the link that follows the
  // current page's entries.
  if (started_) {
    if (!r.Has(offset_, 2)) return false;
    linkAt_ = offset_ + 2 + size_t{r.U16(offset_)} * 12;
  }
  started_ = true;
  if (!r.Has(linkAt_, 4)) return false;
  offset_ = r.U32(linkAt_);
  // A zero offset ends the walk, and an offset already in seen_ ends a loop.
  return offset_ != 0 && r.Has(offset_, 2) && seen_.insert(offset_).second;
}

bool TiffPageDirectories::Entries(std::vector<TiffField>& entries, bool (*wanted)(uint16_t),
                                  std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit) {
  return ReadEntries(offset_, entries, wanted, repeated, overLimit);
}

bool TiffPageDirectories::EntriesAt(uint32_t offset, std::vector<TiffField>& entries,
                                    std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit) {
  return ReadEntries(offset, entries, nullptr, repeated, overLimit);
}

void TiffPageRewriter::WriteWithin(TiffIfdWriter& w, const std::vector<TiffSubDirectory>& subDirectories,
                                   const std::vector<size_t>& pointerAt) {
  for (size_t i = 0; i < subDirectories.size(); ++i) {
    // pointerAt pairs with subDirectories by index; a pointer left out of the written directory
    // gets no sub-directory.
    if (pointerAt[i] == kPointerNotWritten) continue;
    if (w.out.size() & 1) w.out.push_back(0);
    // The pointer is patched with the directory's place in the file, which is base plus what has
    // been written so far.
    w.Patch32(pointerAt[i], static_cast<uint32_t>(w.base + w.out.size()));
    const TiffSubDirectory& sub = subDirectories[i];
    std::vector<uint16_t> pointers;
    for (const TiffSubDirectory& inner : sub.within) pointers.push_back(inner.pointer);
    std::vector<size_t> innerAt;
    size_t unused = 0;
    // The next-directory link of a sub-directory is left as WriteTiffDirectory wrote it.
    WriteTiffDirectory(w, sub.entries, pointers, innerAt, unused, places_);
    WriteWithin(w, sub.within, innerAt);
  }
}

bool TiffPageRewriter::Replace(const std::vector<TiffField>& entries,
                               const std::vector<TiffSubDirectory>& subDirectories) {
  // Directories start on a word boundary.
  const size_t start = file_.size() + (file_.size() & 1);
  TiffIfdWriter w{{}, big_, start};
  const TiffIfdReader r = ReaderOf(file_, big_);
  // The old directory's next link, so the new directory leads on to the same pages.
  const uint32_t next = r.U32(offset_ + 2 + size_t{r.U16(offset_)} * 12);
  std::vector<uint16_t> pointers;
  for (const TiffSubDirectory& sub : subDirectories) pointers.push_back(sub.pointer);
  std::vector<size_t> pointerAt;
  size_t nextAt = 0;
  WriteTiffDirectory(w, entries, pointers, pointerAt, nextAt, places_);
  w.Patch32(nextAt, next);
  WriteWithin(w, subDirectories, pointerAt);
  // Nothing has touched file_ yet, so refusing here leaves the file as it was.
  if (start + w.out.size() > std::numeric_limits<uint32_t>::max()) {
    // The file can take no more; what this directory would have placed is
    // not in it, and its offsets may not even fit 32 bits.
    places_.clear();
    return false;
  }
  // When the file's size is odd, resize adds the zero pad byte before the directory.
  file_.resize(start);
  file_.append(reinterpret_cast<const char*>(w.out.data()), w.out.size());
  offset_ = static_cast<uint32_t>(start);
  // bytes_ is this same string, so later Next calls read the new directory, and a link that leads
  // back to it ends the walk.
  seen_.insert(offset_);
  // Rewrites the link that led to the old directory, either the header's or the one after the
  // previous page's entries, in the file's byte order.
  for (int i = 0; i < 4; ++i)
    file_[linkAt_ + i] = static_cast<char>(big_ ? offset_ >> (24 - 8 * i) : offset_ >> (8 * i));
  return true;
}

}  // namespace pvl::imaging
