// The page directories of a classic TIFF held in memory, walked as the file
// links them, with their entries read and, in a file being edited, written
// anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/imaging/tiff_ifd.h"

namespace pvl::imaging {

class TiffPageDirectories {
 public:
  // The file must outlive the walk; it may grow between calls.
  explicit TiffPageDirectories(const std::string& file);

  // Whether the file starts as a classic TIFF does.
  bool Valid() const { return valid_; }
  bool BigEndian() const { return big_; }
  // Stands on the first page, then on each next one; false after the last,
  // at a directory that lies outside the file or one the walk has been on.
  bool Next();
  // The entries of the page, values in the file's byte order. An entry of
  // a tag `wanted` refuses is passed over unread; one that cannot be read
  // (a type this code does not know, a value outside the file) is left out
  // and makes the result false. Of a tag the directory holds more than once
  // only the first entry is read, as libtiff reads it; such tags are named
  // once each in `repeated` when it is given.
  // Entries that point at one stored value (one place, one length), on any
  // page or in any directory of the walk, share one SharedTiffValue. A value
  // no entry before pointed at that would take what the walk has read past
  // the limit set by LimitValues is passed over unread, its entry named in
  // `overLimit` when it is given.
  bool Entries(std::vector<TiffField>& entries, bool (*wanted)(uint16_t) = nullptr,
               std::vector<uint16_t>* repeated = nullptr, std::vector<uint16_t>* overLimit = nullptr);
  // The entries of the directory at `offset` (an EXIF or GPS directory the
  // page points to), as Entries reads them.
  bool EntriesAt(uint32_t offset, std::vector<TiffField>& entries, std::vector<uint16_t>* repeated = nullptr,
                 std::vector<uint16_t>* overLimit = nullptr);
  // From now on the values the walk reads, each stored value once, add up
  // to at most `bytes`. Values of a well-formed file do not overlap, so
  // with the file's size as the limit every one of them is read; values
  // that overlap one another could otherwise come to far more than the
  // file holds.
  void LimitValues(size_t bytes) { valueBytesLeft_ = bytes; }

 protected:
  bool ReadEntries(uint32_t offset, std::vector<TiffField>& entries, bool (*wanted)(uint16_t),
                   std::vector<uint16_t>* repeated, std::vector<uint16_t>* overLimit);

  const std::string& bytes_;
  bool valid_ = false;
  bool big_ = false;
  bool started_ = false;
  uint32_t offset_ = 0;  // the current page's directory
  size_t linkAt_ = 4;    // where the offset of the current page is stored
  std::unordered_set<uint32_t> seen_;
  size_t valueBytesLeft_ = SIZE_MAX;
  std::map<std::pair<uint32_t, uint32_t>, SharedTiffValue> values_;  // by place and length
};

// A directory a pointer tag of another directory leads to (an EXIF
// directory, the interoperability directory within it), with those its
// own pointers lead to.
struct TiffSubDirectory {
  uint16_t pointer = 0;
  std::vector<TiffField> entries;
  std::vector<TiffSubDirectory> within;
};

// A walk over a file that can put a new directory in place of a page's.
class TiffPageRewriter : public TiffPageDirectories {
 public:
  explicit TiffPageRewriter(std::string& file) : TiffPageDirectories(file), file_(file) {}

  // Writes the entries, and after them a directory for each entry of
  // `subDirectories` that its tag points to (and so on within them), at the
  // end of the file (a tag given twice is written once, its first entry or
  // sub-directory); the page the walk stands on is then linked to the new
  // directory, which links on to the pages after it. The old directory
  // stays as unused bytes. A value that was written before, by this
  // rewriter, is pointed at where it lies rather than written again. False,
  // with the file as it was, where it would pass 4 GiB.
  bool Replace(const std::vector<TiffField>& entries, const std::vector<TiffSubDirectory>& subDirectories = {});

 private:
  void WriteWithin(TiffIfdWriter& w, const std::vector<TiffSubDirectory>& subDirectories,
                   const std::vector<size_t>& pointerAt);

  std::string& file_;
  TiffValuePlaces places_;
};

}  // namespace pvl::imaging
