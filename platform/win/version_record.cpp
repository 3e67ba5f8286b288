/*
 * Reads a binary's version record without loading the binary. FindElfSection walks the ELF section
 * header table to the section named kVersionSectionName, and ReadVersionRecord reads that
 * section's bytes. ParseVersionRecord then decodes the fixed 32-byte header and the NUL-terminated
 * name and value pairs that follow. All multi-byte fields are taken little-endian by plain memcpy.
 */
#include "platform/win/version_record.h"

#include <cerrno>
#include <cstring>

#include "platform/win/file.h"
#include "platform/win/last_error.h"

namespace pvl::win {
namespace {

constexpr size_t kHeaderSize = 32;

template <typename T>
T Get(std::string_view bytes, size_t offset) {
  T value{};
  // Callers must keep offset + sizeof(T) within bytes; memcpy avoids any alignment requirement.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));  // files are little-endian, as we are
  return value;
}

// Loops because a read may return fewer bytes than asked for; a failed or zero-byte read, such as
// at end of file, fails the whole read.
bool ReadAt(File& file, uint64_t offset, size_t size, std::string& out) {
  out.assign(size, '\0');
  if (!file.Seek(offset)) return false;
  size_t done = 0;
  while (done < size) {
    auto n = file.Read(out.data() + done, size - done);
    if (!n || *n == 0) return false;
    done += *n;
  }
  return true;
}

struct Section {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Finds a section by name in an ELF file (32 or 64 bit, little-endian).
std::optional<Section> FindElfSection(File& file, std::string_view wanted) {
  std::string ident;
  // 64 bytes cover an ELF64 header; a file too short for that is retried with the 52-byte ELF32
  // header.
  if (!ReadAt(file, 0, 64, ident) && !ReadAt(file, 0, 52, ident)) return std::nullopt;
  // Byte 5 must be 1, meaning little-endian data; byte 4 equal to 2 marks a 64-bit file.
  if (ident.compare(0, 4, "\x7f" "ELF") != 0 || ident[5] != 1) return std::nullopt;
  const bool is64 = ident[4] == 2;
  uint64_t shoff;
  uint16_t shentsize, shnum, shstrndx;
  if (is64) {
    shoff = Get<uint64_t>(ident, 0x28);
    shentsize = Get<uint16_t>(ident, 0x3A);
    shnum = Get<uint16_t>(ident, 0x3C);
    shstrndx = Get<uint16_t>(ident, 0x3E);
  } else {
    shoff = Get<uint32_t>(ident, 0x20);
    shentsize = Get<uint16_t>(ident, 0x2E);
    shnum = Get<uint16_t>(ident, 0x30);
    shstrndx = Get<uint16_t>(ident, 0x32);
  }
  const size_t min_entry = is64 ? 64 : 40;
  // Rejects files with no section table, with entries shorter than the standard header, or with a
  // string-table index out of range.
  if (shoff == 0 || shnum == 0 || shentsize < min_entry || shstrndx >= shnum) return std::nullopt;

  std::string table;
  if (!ReadAt(file, shoff, size_t{shentsize} * shnum, table)) return std::nullopt;
  auto section_at = [&](size_t index) {
    std::string_view entry(table.data() + index * shentsize, shentsize);
    Section s;
    uint32_t name = Get<uint32_t>(entry, 0);
    if (is64) {
      s.offset = Get<uint64_t>(entry, 0x18);
      s.size = Get<uint64_t>(entry, 0x20);
    } else {
      s.offset = Get<uint32_t>(entry, 0x10);
      s.size = Get<uint32_t>(entry, 0x14);
    }
    return std::pair{name, s};
  };
  Section names = section_at(shstrndx).second;
  // The names table is capped at 16 MiB before it is read.
  if (names.size > (1u << 24)) return std::nullopt;
  std::string strings;
  if (!ReadAt(file, names.offset, static_cast<size_t>(names.size), strings)) return std::nullopt;
  for (size_t i = 0; i < shnum; ++i) {
    auto [name, section] = section_at(i);
    // Name offsets past the table are skipped. Each name runs to the next NUL, and the first
    // matching section wins.
    if (name >= strings.size()) continue;
    if (std::string_view(strings.c_str() + name) == wanted) return section;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> VersionRecord::Text(std::string_view name) const {
  for (const auto& [key, value] : texts) {
    // Names may repeat; the first matching pair wins.
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<VersionRecord> ParseVersionRecord(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "PVLVERS\0", 8) != 0) {
    return std::nullopt;
  }
  uint32_t size = Get<uint32_t>(bytes, 8);
  // The size field bounds the record, so padding after it in the section is ignored.
  if (size < kHeaderSize || size > bytes.size()) return std::nullopt;
  bytes = bytes.substr(0, size);
  VersionRecord r;
  for (size_t i = 0; i < 4; ++i) {
    r.file_version[i] = Get<uint16_t>(bytes, 12 + 2 * i);
    r.product_version[i] = Get<uint16_t>(bytes, 20 + 2 * i);
  }
  r.language = Get<uint16_t>(bytes, 28);
  r.code_page = Get<uint16_t>(bytes, 30);
  size_t pos = kHeaderSize;
  auto next = [&](std::string& out) {
    size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos) return false;
    out.assign(bytes.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  // An empty name ends the list, and a name or value without its NUL rejects the record. For
  // example, texts "A\0x\0\0" give one pair (A, x).
  for (;;) {
    std::string key, value;
    if (!next(key)) return std::nullopt;
    if (key.empty()) break;
    if (!next(value)) return std::nullopt;
    r.texts.emplace_back(std::move(key), std::move(value));
  }
  return r;
}

std::optional<VersionRecord> ReadVersionRecord(const std::string& path) {
  File file;
  if (!file.Open(path, kFileModeRead)) return std::nullopt;
  auto section = FindElfSection(file, kVersionSectionName);
  std::string bytes;
  // Sections over 1 MiB are refused, and any failure after opening reports ENODATA.
  if (!section || section->size > (1u << 20) ||
      !ReadAt(file, section->offset, static_cast<size_t>(section->size), bytes)) {
    SetLastError(ENODATA);
    return std::nullopt;
  }
  auto record = ParseVersionRecord(bytes);
  if (!record) SetLastError(ENODATA);
  return record;
}

}  // namespace pvl::win
