#include "platform/imaging/tiff_page_directories.h"

#include <bitset>
#include <limits>
#include <utility>

#include "platform/imaging/tiff_ifd.h"

namespace pvl::imaging {

namespace {

TiffIfdReader ReaderOf(const std::string& bytes, bool big) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), big};
}

// The bytes of the entry's value where it lies outside the entry; 0 where
// the entry holds it (or the type is unknown, which the read refuses).
uint64_t OutOfLineBytes(const TiffIfdReader& r, size_t at) {
  const uint64_t bytes = uint64_t{TiffTypeSize(r.U16(at + 2))} * r.U32(at + 4);
  return bytes > 4 ? bytes : 0;
}

bool ReadEntries(const TiffIfdReader& r, uint32_t offset, std::vector<ExifField>& entries, bool (*wanted)(uint16_t),
                 std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit, size_t& valueBytesLeft) {
  entries.clear();
  if (!r.Has(offset, 2)) return false;
  const uint16_t count = r.U16(offset);
  if (!r.Has(offset + 2, uint64_t{count} * 12 + 4)) return false;
  bool whole = true;
  std::bitset<65536> met, named;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = offset + 2 + size_t{i} * 12;
    const uint16_t tag = r.U16(at);
    if (wanted && !wanted(tag)) continue;
    // Only the first entry of a tag counts, as libtiff reads a directory:
    // its copies are neither read nor carried, however many there are.
    if (met[tag]) {
      if (repeated && !named[tag]) repeated->push_back(tag);
      named[tag] = true;
      continue;
    }
    met[tag] = true;
    const uint64_t bytes = OutOfLineBytes(r, at);
    if (bytes > valueBytesLeft) {
      if (overLimit) overLimit->push_back(tag);
      continue;
    }
    valueBytesLeft -= bytes;
    ExifField f;
    uint32_t pointer = 0;
    bool read = ReadTiffEntry(r, at, f, pointer);
    // A directory offset (type IFD) is a LONG to whoever follows it.
    if (!read && f.type == 13 && f.count == 1) {
      f.value.assign(r.data + at + 8, r.data + at + 12);
      read = true;
    }
    if (read)
      entries.push_back(std::move(f));
    else
      whole = false;
  }
  return whole;
}

}  // namespace

TiffPageDirectories::TiffPageDirectories(const std::string& file) : bytes_(file) {
  if (file.size() < 8) return;
  big_ = file[0] == 'M' && file[1] == 'M';
  valid_ = (big_ || (file[0] == 'I' && file[1] == 'I')) && ReaderOf(file, big_).U16(2) == 42;
}

bool TiffPageDirectories::Next() {
  if (!valid_) return false;
  const TiffIfdReader r = ReaderOf(bytes_, big_);
  if (started_) {
    if (!r.Has(offset_, 2)) return false;
    linkAt_ = offset_ + 2 + size_t{r.U16(offset_)} * 12;
  }
  started_ = true;
  if (!r.Has(linkAt_, 4)) return false;
  offset_ = r.U32(linkAt_);
  return offset_ != 0 && r.Has(offset_, 2) && seen_.insert(offset_).second;
}

bool TiffPageDirectories::Entries(std::vector<ExifField>& entries, bool (*wanted)(uint16_t),
                                  std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit) {
  return ReadEntries(ReaderOf(bytes_, big_), offset_, entries, wanted, repeated, overLimit, valueBytesLeft_);
}

bool TiffPageDirectories::EntriesAt(uint32_t offset, std::vector<ExifField>& entries,
                                    std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit) {
  return ReadEntries(ReaderOf(bytes_, big_), offset, entries, nullptr, repeated, overLimit, valueBytesLeft_);
}

bool TiffPageRewriter::Replace(const std::vector<ExifField>& entries,
                               const std::vector<std::pair<uint16_t, std::vector<ExifField>>>& subDirectories) {
  // Directories start on a word boundary.
  const size_t start = file_.size() + (file_.size() & 1);
  TiffIfdWriter w{{}, big_, start};
  const TiffIfdReader r = ReaderOf(file_, big_);
  const uint32_t next = r.U32(offset_ + 2 + size_t{r.U16(offset_)} * 12);
  std::vector<uint16_t> pointers;
  for (const auto& [tag, fields] : subDirectories) pointers.push_back(tag);
  std::vector<size_t> pointerAt;
  size_t nextAt = 0;
  WriteTiffDirectory(w, entries, pointers, pointerAt, nextAt);
  w.Patch32(nextAt, next);
  for (size_t i = 0; i < subDirectories.size(); ++i) {
    if (pointerAt[i] == kPointerNotWritten) continue;
    if (w.out.size() & 1) w.out.push_back(0);
    w.Patch32(pointerAt[i], static_cast<uint32_t>(start + w.out.size()));
    std::vector<size_t> none;
    size_t unused = 0;
    WriteTiffDirectory(w, subDirectories[i].second, {}, none, unused);
  }
  if (start + w.out.size() > std::numeric_limits<uint32_t>::max()) return false;
  file_.resize(start);
  file_.append(reinterpret_cast<const char*>(w.out.data()), w.out.size());
  offset_ = static_cast<uint32_t>(start);
  seen_.insert(offset_);
  for (int i = 0; i < 4; ++i)
    file_[linkAt_ + i] = static_cast<char>(big_ ? offset_ >> (24 - 8 * i) : offset_ >> (8 * i));
  return true;
}

}  // namespace pvl::imaging
