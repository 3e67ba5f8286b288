/*
 * Reads and writes TIFF image file directories as raw bytes. ReadTiffEntry decodes one 12-byte
 * entry and takes its value from the entry itself or from the offset the entry holds.
 * WriteDirectory lays out a directory in this order: the entry count, the entries sorted by tag, a
 * zero next-directory offset, then the values too large for four bytes, each padded to an even
 * length. Pointer tags are written as one LONG of 0, and pointerAt tells the caller where each one
 * lies so it can be patched later. The TiffField overload keeps `places` across calls, so a value
 * shared by address is written only at the first offset it is given.
 */
#include "platform/imaging/tiff_ifd.h"

#include <algorithm>
#include <utility>

namespace pvl::imaging {

// Byte size of each TIFF field type from 1 to 12; an unknown type gives 0, and ReadTiffEntry then
// refuses the entry.
size_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

bool ReadTiffEntry(const TiffIfdReader& r, size_t at, ExifField& f, uint32_t& pointer) {
  f.tag = r.U16(at);
  f.type = r.U16(at + 2);
  f.count = r.U32(at + 4);
  pointer = r.U32(at + 8);
  const size_t unit = TiffTypeSize(f.type);
  if (unit == 0) return false;
  // The product is taken in 64 bits, so a count near 2^32 cannot wrap. For example, SHORT with
  // count 2 is 4 bytes and stays in the entry, while count 3 is 6 bytes and is read at `pointer`.
  const uint64_t bytes = uint64_t{unit} * f.count;
  if (bytes <= 4) {
    f.value.assign(r.data + at + 8, r.data + at + 8 + bytes);
    return true;
  }
  if (!r.Has(pointer, bytes)) return false;
  f.value.assign(r.data + pointer, r.data + pointer + bytes);
  return true;
}

void ReverseTiffValueOrder(uint16_t type, std::vector<uint8_t>& value) {
  // Each rational is two 4-byte halves, so each half is reversed on its own instead of all 8 bytes
  // at once; one-byte types are left as they are.
  const size_t unit = type == 5 || type == 10 ? 4 : TiffTypeSize(type);
  if (unit < 2) return;
  for (size_t at = 0; at + unit <= value.size(); at += unit) std::reverse(value.begin() + at, value.begin() + at + unit);
}

const std::vector<uint8_t>& TiffField::Bytes() const {
  static const std::vector<uint8_t> kNone;
  return value ? *value : kNone;
}

const TiffField* FindTiffField(const std::vector<TiffField>& fields, uint16_t tag) {
  auto it = std::find_if(fields.begin(), fields.end(), [tag](const TiffField& f) { return f.tag == tag; });
  return it == fields.end() ? nullptr : &*it;
}

namespace {

const std::vector<uint8_t>& BytesOf(const ExifField& f) { return f.value; }
const std::vector<uint8_t>& BytesOf(const TiffField& f) { return f.Bytes(); }

// Where a value that does not fit its entry goes: `at`, the offset it would
// take after the directory, or where a shared value already lies.
struct OwnCopies {
  uint32_t Place(const ExifField&, uint32_t at) { return at; }
};
struct SharedCopies {
  TiffValuePlaces& places;
  uint32_t Place(const TiffField& f, uint32_t at) {
    if (!f.value) return at;
    // try_emplace keeps the offset first given for that value's address, so every later field
    // holding the same buffer points there.
    return places.try_emplace(f.value.get(), at, f.value).first->second.first;
  }
};

template <typename Field, typename Copies>
void WriteDirectory(TiffIfdWriter& w, const std::vector<Field>& fields, const std::vector<uint16_t>& pointers,
                    std::vector<size_t>& pointerAt, size_t& nextAt, Copies copies) {
  // A pointer is listed before the fields, so that where a field has its
  // tag the pointer stays, and stable sorting keeps the first of each tag
  // ahead of its copies.
  struct Entry {
    uint16_t tag;
    const Field* field;  // null for a pointer
    size_t pointer;
  };
  std::vector<Entry> entries;
  entries.reserve(pointers.size() + fields.size());
  for (size_t i = 0; i < pointers.size(); ++i) entries.push_back({pointers[i], nullptr, i});
  for (const Field& f : fields) entries.push_back({f.tag, &f, 0});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  const auto sameTag = [](const Entry& a, const Entry& b) { return a.tag == b.tag; };
  entries.erase(std::unique(entries.begin(), entries.end(), sameTag), entries.end());
  size_t start = w.out.size();
  // Offset of the first out-of-line value: base, plus the directory start, plus 2 for the count,
  // 12 per entry and 4 for the next offset. For example, 3 entries starting at 8 with base 0 give
  // 8+2+36+4=50.
  size_t dataAt = w.base + start + 2 + entries.size() * 12 + 4;
  std::vector<uint8_t> data;
  w.U16(static_cast<uint32_t>(entries.size()));
  pointerAt.assign(pointers.size(), kPointerNotWritten);
  for (const Entry& entry : entries) {
    w.U16(entry.tag);
    const Field* field = entry.field;
    if (!field) {
      w.U16(4);
      w.U32(1);
      pointerAt[entry.pointer] = w.out.size();
      w.U32(0);
      continue;
    }
    w.U16(field->type);
    w.U32(field->count);
    const std::vector<uint8_t>& value = BytesOf(*field);
    // A short value is left-justified in the 4-byte field and zero-padded.
    if (value.size() <= 4) {
      const size_t at = w.out.size();
      w.out.resize(at + 4, 0);
      std::copy(value.begin(), value.end(), w.out.begin() + static_cast<std::ptrdiff_t>(at));
      continue;
    }
    const auto here = static_cast<uint32_t>(dataAt + data.size());
    const uint32_t placed = copies.Place(*field, here);
    w.U32(placed);
    // The value already lies elsewhere, so only its offset is written here.
    if (placed != here) continue;
    data.insert(data.end(), value.begin(), value.end());
    // Padding keeps the next out-of-line value at an even offset.
    if (data.size() & 1) data.push_back(0);
  }
  // The next-directory offset is left 0 here, and nextAt tells the caller where to link a
  // following directory.
  nextAt = w.out.size();
  w.U32(0);
  w.out.insert(w.out.end(), data.begin(), data.end());
}

}  // namespace

void WriteTiffDirectory(TiffIfdWriter& w, const std::vector<ExifField>& fields, const std::vector<uint16_t>& pointers,
                        std::vector<size_t>& pointerAt, size_t& nextAt) {
  WriteDirectory(w, fields, pointers, pointerAt, nextAt, OwnCopies{});
}

void WriteTiffDirectory(TiffIfdWriter& w, const std::vector<TiffField>& fields, const std::vector<uint16_t>& pointers,
                        std::vector<size_t>& pointerAt, size_t& nextAt, TiffValuePlaces& places) {
  WriteDirectory(w, fields, pointers, pointerAt, nextAt, SharedCopies{places});
}

}  // namespace pvl::imaging
