#include "platform/imaging/exif_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pvl::imaging {

namespace {

constexpr uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005;
constexpr uint16_t kThumbOffset = 0x0201, kThumbLength = 0x0202;
constexpr size_t kMaxEntries = 1000;

size_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

struct Reader {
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

// Reads one directory; returns the offset of the next one (0 for none).
uint32_t ReadDirectory(const Reader& r, uint32_t offset, std::vector<ExifField>& out,
                       uint32_t* exif, uint32_t* gps, uint32_t* interop, uint32_t* thumbAt,
                       uint32_t* thumbLength) {
  out.clear();
  if (!r.Has(offset, 2)) return 0;
  uint16_t count = r.U16(offset);
  if (count > kMaxEntries || !r.Has(offset + 2, uint64_t{count} * 12 + 4)) return 0;
  for (uint16_t i = 0; i < count; ++i) {
    size_t at = offset + 2 + size_t{i} * 12;
    ExifField f;
    f.tag = r.U16(at);
    f.type = r.U16(at + 2);
    f.count = r.U32(at + 4);
    uint32_t pointer = r.U32(at + 8);
    if (f.tag == kExifPointer && exif) { *exif = pointer; continue; }
    if (f.tag == kGpsPointer && gps) { *gps = pointer; continue; }
    if (f.tag == kInteropPointer && interop) { *interop = pointer; continue; }
    if (f.tag == kThumbOffset && thumbAt) { *thumbAt = pointer; continue; }
    if (f.tag == kThumbLength && thumbLength) { *thumbLength = pointer; continue; }
    size_t unit = TypeSize(f.type);
    if (unit == 0) continue;
    uint64_t bytes = uint64_t{unit} * f.count;
    if (bytes <= 4) {
      f.value.assign(r.data + at + 8, r.data + at + 8 + bytes);
    } else {
      if (!r.Has(pointer, bytes)) continue;  // damaged field: dropped
      f.value.assign(r.data + pointer, r.data + pointer + bytes);
    }
    out.push_back(std::move(f));
  }
  return r.U32(offset + 2 + size_t{count} * 12);
}

struct Writer {
  std::vector<uint8_t> out;
  bool big;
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

struct Pointer {
  uint16_t tag;
  uint32_t value;
};

// Writes a directory with its data after it; pointer fields are written
// with placeholder values and their positions returned, as is the position
// of the next-directory link.
void WriteDirectory(Writer& w, const std::vector<ExifField>& fields, const std::vector<uint16_t>& pointers,
                    std::vector<size_t>& pointerAt, size_t& nextAt) {
  std::vector<std::pair<uint16_t, const ExifField*>> entries;
  for (const ExifField& f : fields) entries.emplace_back(f.tag, &f);
  for (uint16_t tag : pointers) entries.emplace_back(tag, nullptr);
  std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
  size_t start = w.out.size();
  size_t dataAt = start + 2 + entries.size() * 12 + 4;
  std::vector<uint8_t> data;
  w.U16(static_cast<uint32_t>(entries.size()));
  pointerAt.assign(pointers.size(), 0);
  for (auto& [tag, field] : entries) {
    w.U16(tag);
    if (!field) {
      w.U16(4);
      w.U32(1);
      size_t index = static_cast<size_t>(std::find(pointers.begin(), pointers.end(), tag) - pointers.begin());
      pointerAt[index] = w.out.size();
      w.U32(0);
      continue;
    }
    w.U16(field->type);
    w.U32(field->count);
    if (field->value.size() <= 4) {
      std::vector<uint8_t> inline4(field->value);
      inline4.resize(4, 0);
      w.out.insert(w.out.end(), inline4.begin(), inline4.end());
    } else {
      w.U32(static_cast<uint32_t>(dataAt + data.size()));
      data.insert(data.end(), field->value.begin(), field->value.end());
      if (data.size() & 1) data.push_back(0);
    }
  }
  nextAt = w.out.size();
  w.U32(0);
  w.out.insert(w.out.end(), data.begin(), data.end());
}

std::string ValueText(const ExifField& f, bool big) {
  Reader r{f.value.data(), f.value.size(), big};
  std::string text;
  char buffer[64];
  size_t unit = TypeSize(f.type);
  size_t shown = std::min<size_t>(f.count, 16);
  switch (f.type) {
    case 2:
      text.assign(f.value.begin(), std::find(f.value.begin(), f.value.end(), uint8_t{0}));
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
      return text;
    case 3: case 8: case 4: case 9:
      for (size_t i = 0; i < shown && r.Has(i * unit, unit); ++i) {
        uint32_t v = unit == 2 ? r.U16(i * unit) : r.U32(i * unit);
        if (f.type == 8) std::snprintf(buffer, sizeof buffer, "%d", int16_t(v));
        else if (f.type == 9) std::snprintf(buffer, sizeof buffer, "%d", int32_t(v));
        else std::snprintf(buffer, sizeof buffer, "%u", v);
        if (!text.empty()) text += ' ';
        text += buffer;
      }
      break;
    case 5: case 10:
      for (size_t i = 0; i < shown && r.Has(i * 8, 8); ++i) {
        if (f.type == 10) std::snprintf(buffer, sizeof buffer, "%d/%d", int32_t(r.U32(i * 8)), int32_t(r.U32(i * 8 + 4)));
        else std::snprintf(buffer, sizeof buffer, "%u/%u", r.U32(i * 8), r.U32(i * 8 + 4));
        if (!text.empty()) text += ' ';
        text += buffer;
      }
      break;
    default:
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
    default: return main_;
  }
}

const std::vector<ExifField>& ExifBlock::Directory(int32_t selector) const {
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
  uint32_t next = ReadDirectory(r, first, main_, &exif, &gps, nullptr, nullptr, nullptr);
  if (exif && exif != first) ReadDirectory(r, exif, sub_, nullptr, nullptr, &interop, nullptr, nullptr);
  if (gps && gps != first) ReadDirectory(r, gps, gps_, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (interop && interop != first) ReadDirectory(r, interop, interop_, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (next && next != first) {
    ReadDirectory(r, next, thumb_, nullptr, nullptr, nullptr, &thumbAt, &thumbLength);
    if (thumbAt && thumbLength && r.Has(thumbAt, thumbLength)) thumbnail_.assign(tiff + thumbAt, tiff + thumbAt + thumbLength);
  }
  return true;
}

bool ExifBlock::ParseApp1(const uint8_t* payload, size_t size) {
  if (!payload || size < 6 || std::memcmp(payload, "Exif\0\0", 6) != 0) return false;
  return Parse(payload + 6, size - 6);
}

std::vector<uint8_t> ExifBlock::BuildApp1() const {
  Writer w{{}, bigEndian_};
  w.out.insert(w.out.end(), {'E', 'x', 'i', 'f', 0, 0});
  Writer t{{}, bigEndian_};
  t.out.insert(t.out.end(), bigEndian_ ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  t.U16(42);
  t.U32(8);
  std::vector<uint16_t> mainPointers;
  if (!sub_.empty() || !interop_.empty()) mainPointers.push_back(kExifPointer);
  if (!gps_.empty()) mainPointers.push_back(kGpsPointer);
  std::vector<size_t> mainAt;
  size_t mainNext = 0;
  WriteDirectory(t, main_, mainPointers, mainAt, mainNext);
  for (size_t i = 0; i < mainPointers.size(); ++i) {
    size_t here = t.out.size();
    t.Patch32(mainAt[i], static_cast<uint32_t>(here));
    std::vector<size_t> subAt;
    size_t unused = 0;
    if (mainPointers[i] == kExifPointer) {
      std::vector<uint16_t> subPointers;
      if (!interop_.empty()) subPointers.push_back(kInteropPointer);
      WriteDirectory(t, sub_, subPointers, subAt, unused);
      if (!interop_.empty()) {
        t.Patch32(subAt[0], static_cast<uint32_t>(t.out.size()));
        std::vector<size_t> none;
        WriteDirectory(t, interop_, {}, none, unused);
      }
    } else {
      WriteDirectory(t, gps_, {}, subAt, unused);
    }
  }
  if (!thumb_.empty() || !thumbnail_.empty()) {
    t.Patch32(mainNext, static_cast<uint32_t>(t.out.size()));
    std::vector<uint16_t> thumbPointers;
    if (!thumbnail_.empty()) thumbPointers = {kThumbOffset, kThumbLength};
    std::vector<size_t> thumbAt;
    size_t unused = 0;
    WriteDirectory(t, thumb_, thumbPointers, thumbAt, unused);
    if (!thumbnail_.empty()) {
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
  f.value = bigEndian_ ? std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value)}
                       : std::vector<uint8_t>{uint8_t(value), uint8_t(value >> 8)};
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
    std::snprintf(head, sizeof head, "0x%04X=", f.tag);
    text += head;
    text += ValueText(f, bigEndian_);
    text += "\r\n";
  }
  return text;
}

std::string IptcTagListText(const uint8_t* payload, size_t size) {
  static const char kSignature[] = "Photoshop 3.0";
  if (!payload || size < sizeof kSignature || std::memcmp(payload, kSignature, sizeof kSignature) != 0) return {};
  std::string text;
  size_t at = sizeof kSignature;
  while (at + 12 <= size && std::memcmp(payload + at, "8BIM", 4) == 0) {
    uint16_t id = static_cast<uint16_t>((payload[at + 4] << 8) | payload[at + 5]);
    size_t nameLength = payload[at + 6];
    size_t nameBytes = (nameLength + 2) & ~size_t{1};  // length byte and name, padded to even
    size_t lengthAt = at + 6 + nameBytes;
    if (lengthAt + 4 > size) break;
    uint32_t length = (uint32_t{payload[lengthAt]} << 24) | (uint32_t{payload[lengthAt + 1]} << 16) |
                      (uint32_t{payload[lengthAt + 2]} << 8) | payload[lengthAt + 3];
    size_t dataAt = lengthAt + 4;
    if (length > size - dataAt) break;
    if (id == 0x0404) {
      size_t p = dataAt, end = dataAt + length;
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
          text += (static_cast<unsigned char>(c) < 32 && c != '\t') ? ' ' : c;
        }
        text += "\r\n";
        p += n;
      }
    }
    at = dataAt + length + (length & 1);
  }
  return text;
}

}  // namespace pvl::imaging
