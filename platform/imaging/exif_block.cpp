/*
 * Reads and rebuilds the TIFF structure inside an EXIF block. Parse reads the first directory into
 * main_ and follows its pointer tags to the EXIF, GPS and interoperability directories. It follows
 * the next-directory link to the thumbnail directory, keeping those pointer tags out of the stored
 * field lists. BuildApp1 writes the directories back in the same byte order, makes pointer entries
 * for the lists that are not empty, and patches their offsets once each target's position is
 * known. SetShort and TagListText edit and print the directory picked by a selector.
 * IptcTagListText separately walks Photoshop resource blocks for IPTC text.
 */
#include "platform/imaging/exif_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/imaging/tiff_ifd.h"

namespace pvl::imaging {

namespace {

constexpr uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005;
constexpr uint16_t kThumbOffset = 0x0201, kThumbLength = 0x0202;
// Caps the entry count of a directory, so one damaged count cannot make a huge table be read.
constexpr size_t kMaxEntries = 1000;

using Reader = TiffIfdReader;
using Writer = TiffIfdWriter;

// Reads one directory; returns the offset of the next one (0 for none).
uint32_t ReadDirectory(const Reader& r, uint32_t offset, std::vector<ExifField>& out,
                       uint32_t* exif, uint32_t* gps, uint32_t* interop, uint32_t* thumbAt,
                       uint32_t* thumbLength) {
  // The list is cleared first, so a directory that fails the checks below leaves it empty.
  out.clear();
  if (!r.Has(offset, 2)) return 0;
  uint16_t count = r.U16(offset);
  // One Has covers the 12-byte entries and the 4-byte next offset; the product is taken in 64
  // bits.
  if (count > kMaxEntries || !r.Has(offset + 2, uint64_t{count} * 12 + 4)) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    size_t at = offset + 2 + size_t{i} * 12;
    ExifField f;
    uint32_t pointer = 0;
    const bool read = ReadTiffEntry(r, at, f, pointer);
    // A pointer tag is taken out only when its output is asked for. With a null pointer it falls
    // through and is kept as an ordinary field.
    if (f.tag == kExifPointer && exif) { *exif = pointer; continue; }
    if (f.tag == kGpsPointer && gps) { *gps = pointer; continue; }
    if (f.tag == kInteropPointer && interop) { *interop = pointer; continue; }
    if (f.tag == kThumbOffset && thumbAt) { *thumbAt = pointer; continue; }
    if (f.tag == kThumbLength && thumbLength) { *thumbLength = pointer; continue; }
    if (read) out.push_back(std::move(f));  // a damaged field is dropped
  }
  // The offset of the next directory follows straight after the entry table.
  return r.U32(offset + 2 + size_t{count} * 12);
}

std::string ValueText(const ExifField& f, bool big) {
  Reader r{f.value.data(), f.value.size(), big};
  std::string text;
  char buffer[64];
  size_t unit = TiffTypeSize(f.type);
  // At most 16 values are shown, and " ..." marks the rest.
  size_t shown = std::min<size_t>(f.count, 16);
  switch (f.type) {
    case 2:
      // ASCII text stops at the first zero byte whatever the count, and control characters become
      // spaces so one field stays on one line.
      text.assign(f.value.begin(), std::find(f.value.begin(), f.value.end(), uint8_t{0}));
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
      return text;
    case 3: case 8: case 4: case 9:
      for (size_t i = 0; i < shown && r.Has(i * unit, unit); ++i) {
        uint32_t v = unit == 2 ? r.U16(i * unit) : r.U32(i * unit);
        // Types 8 and 9 are printed signed, so 0xFFFF shows as -1.
        if (f.type == 8) std::snprintf(buffer, sizeof buffer, "%d", int16_t(v));
        else if (f.type == 9) std::snprintf(buffer, sizeof buffer, "%d", int32_t(v));
        else std::snprintf(buffer, sizeof buffer, "%u", v);
        if (!text.empty()) text += ' ';
        text += buffer;
      }
      break;
    case 5: case 10:
      for (size_t i = 0; i < shown && r.Has(i * 8, 8); ++i) {
        // Each rational is two 32-bit words printed as numerator/denominator, for example 72/1.
        if (f.type == 10) std::snprintf(buffer, sizeof buffer, "%d/%d", int32_t(r.U32(i * 8)), int32_t(r.U32(i * 8 + 4)));
        else std::snprintf(buffer, sizeof buffer, "%u/%u", r.U32(i * 8), r.U32(i * 8 + 4));
        if (!text.empty()) text += ' ';
        text += buffer;
      }
      break;
    default:
      // Any other type shows as hex of its first 32 bytes, with "..." when there are more.
      for (size_t i = 0; i < std::min<size_t>(f.value.size(), 32); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", f.value[i]);
        text += buffer;
      }
      if (f.value.size() > 32) text += "...";
      return text;
  }
  if (f.count > shown) text += " ...";
  return text;
}

}  // namespace

std::vector<ExifField>& ExifBlock::Directory(int32_t selector) {
  switch (selector) {
    case kExifSub: return sub_;
    case kExifGps: return gps_;
    case kExifInterop: return interop_;
    case kExifThumbnail: return thumb_;
    // An unknown selector falls back to the main directory.
    default: return main_;
  }
}

const std::vector<ExifField>& ExifBlock::Directory(int32_t selector) const {
  // The non-const overload changes nothing, so this only reuses its selection.
  return const_cast<ExifBlock*>(this)->Directory(selector);
}

bool ExifBlock::Parse(const uint8_t* tiff, size_t size) {
  *this = ExifBlock{};
  if (!tiff || size < 8) return false;
  if (tiff[0] == 'M' && tiff[1] == 'M') bigEndian_ = true;
  else if (!(tiff[0] == 'I' && tiff[1] == 'I')) return false;
  Reader r{tiff, size, bigEndian_};
  if (r.U16(2) != 42) return false;
  uint32_t first = r.U32(4);
  if (!r.Has(first, 2)) return false;
  uint32_t exif = 0, gps = 0, interop = 0, thumbAt = 0, thumbLength = 0;
  // Only the main directory supplies the EXIF and GPS pointers, and only the EXIF directory
  // supplies the interoperability pointer.
  uint32_t next = ReadDirectory(r, first, main_, &exif, &gps, nullptr, nullptr, nullptr);
  // Each directory is followed at most once, and one that points back at the first directory is
  // not read.
  if (exif && exif != first) ReadDirectory(r, exif, sub_, nullptr, nullptr, &interop, nullptr, nullptr);
  if (gps && gps != first) ReadDirectory(r, gps, gps_, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (interop && interop != first) ReadDirectory(r, interop, interop_, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (next && next != first) {
    ReadDirectory(r, next, thumb_, nullptr, nullptr, nullptr, &thumbAt, &thumbLength);
    // The thumbnail is kept only when it lies wholly inside the buffer.
    if (thumbAt && thumbLength && r.Has(thumbAt, thumbLength)) thumbnail_.assign(tiff + thumbAt, tiff + thumbAt + thumbLength);
  }
  return true;
}

bool ExifBlock::ParseApp1(const uint8_t* payload, size_t size) {
  if (!payload || size < 6 || std::memcmp(payload, "Exif\0\0", 6) != 0) return false;
  // The six-byte "Exif" header with its two zero bytes is skipped; offsets inside count from the
  // TIFF header.
  return Parse(payload + 6, size - 6);
}

std::vector<uint8_t> ExifBlock::BuildApp1() const {
  Writer w{{}, bigEndian_};
  w.out.insert(w.out.end(), {'E', 'x', 'i', 'f', 0, 0});
  // The TIFF part is built in its own buffer, so its positions are the offsets the format needs;
  // it is appended after the header at the end.
  Writer t{{}, bigEndian_};
  t.out.insert(t.out.end(), bigEndian_ ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  t.U16(42);
  // The first directory starts straight after the 8-byte header.
  t.U32(8);
  std::vector<uint16_t> mainPointers;
  // The EXIF pointer is also written when only interop_ has fields, because that directory hangs
  // off the EXIF one.
  if (!sub_.empty() || !interop_.empty()) mainPointers.push_back(kExifPointer);
  if (!gps_.empty()) mainPointers.push_back(kGpsPointer);
  std::vector<size_t> mainAt;
  size_t mainNext = 0;
  // mainAt receives where each pointer's value sits, and mainNext where the next-directory offset
  // sits, so both can be patched later.
  WriteTiffDirectory(t, main_, mainPointers, mainAt, mainNext);
  for (size_t i = 0; i < mainPointers.size(); ++i) {
    size_t here = t.out.size();
    // Each child directory goes at the current end, and its pointer is patched to that position.
    t.Patch32(mainAt[i], static_cast<uint32_t>(here));
    std::vector<size_t> subAt;
    size_t unused = 0;
    if (mainPointers[i] == kExifPointer) {
      std::vector<uint16_t> subPointers;
      if (!interop_.empty()) subPointers.push_back(kInteropPointer);
      WriteTiffDirectory(t, sub_, subPointers, subAt, unused);
      if (!interop_.empty()) {
        // subAt[0] is the slot of the interop pointer, the only pointer in this directory.
        t.Patch32(subAt[0], static_cast<uint32_t>(t.out.size()));
        std::vector<size_t> none;
        WriteTiffDirectory(t, interop_, {}, none, unused);
      }
    } else {
      WriteTiffDirectory(t, gps_, {}, subAt, unused);
    }
  }
  if (!thumb_.empty() || !thumbnail_.empty()) {
    // The thumbnail directory is linked through the main directory's next offset.
    t.Patch32(mainNext, static_cast<uint32_t>(t.out.size()));
    std::vector<uint16_t> thumbPointers;
    if (!thumbnail_.empty()) thumbPointers = {kThumbOffset, kThumbLength};
    std::vector<size_t> thumbAt;
    size_t unused = 0;
    WriteTiffDirectory(t, thumb_, thumbPointers, thumbAt, unused);
    if (!thumbnail_.empty()) {
      // The thumbnail bytes follow their directory; the offset and length entries are patched to
      // match.
      t.Patch32(thumbAt[0], static_cast<uint32_t>(t.out.size()));
      t.Patch32(thumbAt[1], static_cast<uint32_t>(thumbnail_.size()));
      t.out.insert(t.out.end(), thumbnail_.begin(), thumbnail_.end());
    }
  }
  w.out.insert(w.out.end(), t.out.begin(), t.out.end());
  return w.out;
}

void ExifBlock::SetShort(int32_t selector, uint16_t tag, uint16_t value) {
  std::vector<ExifField>& dir = Directory(selector);
  ExifField f;
  f.tag = tag;
  f.type = 3;
  f.count = 1;
  // The value is stored in the block's own byte order, so Build writes it unchanged.
  f.value = bigEndian_ ? std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value)}
                       : std::vector<uint8_t>{uint8_t(value), uint8_t(value >> 8)};
  // An existing field with the tag is replaced in place; otherwise the new one is added at the
  // end.
  for (ExifField& existing : dir)
    if (existing.tag == tag) {
      existing = std::move(f);
      return;
    }
  dir.push_back(std::move(f));
}

std::string ExifBlock::TagListText(int32_t selector) const {
  std::string text;
  char head[32];
  for (const ExifField& f : Directory(selector)) {
    // Each field becomes a line such as "0x0112=1" ending in CR LF.
    std::snprintf(head, sizeof head, "0x%04X=", f.tag);
    text += head;
    text += ValueText(f, bigEndian_);
    text += "\r\n";
  }
  return text;
}

std::string IptcTagListText(const uint8_t* payload, size_t size) {
  static const char kSignature[] = "Photoshop 3.0";
  // sizeof includes the terminating zero, so the zero byte after the signature must match too.
  if (!payload || size < sizeof kSignature || std::memcmp(payload, kSignature, sizeof kSignature) != 0) return {};
  std::string text;
  size_t at = sizeof kSignature;
  while (at + 12 <= size && std::memcmp(payload + at, "8BIM", 4) == 0) {
    uint16_t id = static_cast<uint16_t>((payload[at + 4] << 8) | payload[at + 5]);
    size_t nameLength = payload[at + 6];
    // A length byte of 0 takes 2 bytes, and a name of 3 takes 4.
    size_t nameBytes = (nameLength + 2) & ~size_t{1};  // length byte and name, padded to even
    size_t lengthAt = at + 6 + nameBytes;
    if (lengthAt + 4 > size) break;
    uint32_t length = (uint32_t{payload[lengthAt]} << 24) | (uint32_t{payload[lengthAt + 1]} << 16) |
                      (uint32_t{payload[lengthAt + 2]} << 8) | payload[lengthAt + 3];
    size_t dataAt = lengthAt + 4;
    // The length is compared with the space left rather than added to an offset, which could
    // overflow.
    if (length > size - dataAt) break;
    // Only resource 0x0404 is read as IPTC records; other resources are stepped over.
    if (id == 0x0404) {
      size_t p = dataAt, end = dataAt + length;
      // Each record starts with the byte 0x1C, then record, dataset and a two-byte big-endian
      // length.
      while (p + 5 <= end && payload[p] == 0x1C) {
        uint8_t record = payload[p + 1], dataset = payload[p + 2];
        size_t n = (size_t{payload[p + 3]} << 8) | payload[p + 4];
        if (n & 0x8000) break;  // extended lengths are not used by text records
        p += 5;
        if (n > end - p) break;
        char head[24];
        std::snprintf(head, sizeof head, "%u:%u=", record, dataset);
        text += head;
        for (size_t i = 0; i < n; ++i) {
          char c = static_cast<char>(payload[p + i]);
          // Control characters other than tab become spaces so a value stays on its line.
          text += (static_cast<unsigned char>(c) < 32 && c != '\t') ? ' ' : c;
        }
        text += "\r\n";
        p += n;
      }
    }
    // Resource data is padded to an even length, so an odd length skips one more byte.
    at = dataAt + length + (length & 1);
  }
  return text;
}

}  // namespace pvl::imaging
