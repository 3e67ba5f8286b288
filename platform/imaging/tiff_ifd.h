// Reading and writing TIFF directories (IFDs) entry by entry, in either byte
// order, for code that works on the file's own bytes: the EXIF block and the
// tags a turned TIFF page carries over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/imaging/exif_block.h"

namespace pvl::imaging {

// Bytes of one value of a TIFF field type; 0 for a type the code does not
// handle.
size_t TiffTypeSize(uint16_t type);

struct TiffIfdReader {
  const uint8_t* data;
  size_t size;
  bool big;
  bool Has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint16_t U16(size_t at) const {
    return big ? static_cast<uint16_t>((data[at] << 8) | data[at + 1])
               : static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
  }
  uint32_t U32(size_t at) const {
    return big ? (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3]
               : uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16) | (uint32_t{data[at + 3]} << 24);
  }
};

// Reads the 12-byte entry at `at` into f (value in the file's byte order);
// `pointer` is its value field read as a 32-bit number. False for a type
// the code does not handle or a value that lies outside the data.
bool ReadTiffEntry(const TiffIfdReader& r, size_t at, ExifField& f, uint32_t& pointer);

// Turns a value of the field type from one byte order into the other,
// value by value (each half of a rational on its own).
void ReverseTiffValueOrder(uint16_t type, std::vector<uint8_t>& value);

// A classic TIFF directory is written where out ends, at base + out.size()
// in the file it goes into.
struct TiffIfdWriter {
  std::vector<uint8_t> out;
  bool big;
  size_t base = 0;
  void U16(uint32_t v) {
    if (big) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); }
    else { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  void Patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i));
  }
};

// Where WriteTiffDirectory reports a pointer it did not write.
constexpr size_t kPointerNotWritten = static_cast<size_t>(-1);

// A value that entries of a file may share: read once, held once, and
// written once, every entry that points at it pointing at the one copy.
using SharedTiffValue = std::shared_ptr<const std::vector<uint8_t>>;

// A directory entry whose value (in the file's byte order) may be shared.
struct TiffField {
  uint16_t tag = 0;
  uint16_t type = 0;  // TIFF field type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL ...
  uint32_t count = 0;
  SharedTiffValue value;
  const std::vector<uint8_t>& Bytes() const;
};

// The first field of the tag; null where there is none.
const TiffField* FindTiffField(const std::vector<TiffField>& fields, uint16_t tag);

// Where the shared values a file has been given so far lie in it; the map
// holds each value, so no other value can come to have its address.
using TiffValuePlaces = std::unordered_map<const std::vector<uint8_t>*, std::pair<uint32_t, SharedTiffValue>>;

// Writes a directory, its entries sorted by tag, with its values after it;
// pointer fields are written with placeholder values and their positions
// in out returned (pointerAt[i] for pointers[i]), as is the position of the
// next-directory link. A directory holds each tag once: a pointer's tag is
// the pointer's, a field of that tag is not written; a tag given again
// (in fields or in pointers) is written with its first entry only, and a
// pointer so left out has kPointerNotWritten as its position.
void WriteTiffDirectory(TiffIfdWriter& w, const std::vector<ExifField>& fields, const std::vector<uint16_t>& pointers,
                        std::vector<size_t>& pointerAt, size_t& nextAt);
// The same for fields whose values may be shared: a value already in
// `places` is pointed at where it lies, a new one is written after the
// directory and added to `places`.
void WriteTiffDirectory(TiffIfdWriter& w, const std::vector<TiffField>& fields, const std::vector<uint16_t>& pointers,
                        std::vector<size_t>& pointerAt, size_t& nextAt, TiffValuePlaces& places);

}  // namespace pvl::imaging
