// A little-endian classic TIFF read and grown entry by entry, so that tests
// can build directories a careful writer never would and read back every
// value a page holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pvl::test {

// One directory entry of a little-endian classic TIFF, its value field as
// stored (the value itself when it fits, else its offset).
struct RawEntry {
  uint16_t tag, type;
  uint32_t count, field;
};

// The bytes of a little-endian classic TIFF, read and grown entry by entry;
// what lies outside the file reads as zeros.
class RawTiff {
 public:
  // Bytes of one value of the field type; 0 for a type it does not know.
  static uint32_t TypeSize(uint16_t type) {
    static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes ? kSizes[type] : 0;
  }
  explicit RawTiff(std::string bytes) : b_(std::move(bytes)) {}
  const std::string& bytes() const { return b_; }

  uint32_t U(size_t at, int size) const {
    uint32_t v = 0;
    if (at + size > b_.size()) return v;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b_[at + i]);
    return v;
  }
  // Where each page's offset is stored, in the order the pages are linked.
  std::vector<size_t> PageLinks() const {
    std::vector<size_t> links{4};
    for (uint32_t at = U(4, 4); at != 0 && links.size() < 1000; at = U(links.back(), 4))
      links.push_back(at + 2 + size_t{U(at, 2)} * 12);
    links.pop_back();
    return links;
  }
  std::vector<RawEntry> Directory(uint32_t at) const {
    std::vector<RawEntry> entries;
    for (uint32_t i = 0, n = U(at, 2); i < n; ++i) {
      const size_t e = at + 2 + size_t{i} * 12;
      entries.push_back({static_cast<uint16_t>(U(e, 2)), static_cast<uint16_t>(U(e + 2, 2)), U(e + 4, 4), U(e + 8, 4)});
    }
    return entries;
  }
  std::string Value(const RawEntry& e) const {
    const size_t size = size_t{TypeSize(e.type)} * e.count;
    if (size > 4) return e.field + size <= b_.size() ? b_.substr(e.field, size) : "(outside the file)";
    std::string inline4(4, '\0');
    for (int i = 0; i < 4; ++i) inline4[i] = static_cast<char>(e.field >> (8 * i));
    return inline4.substr(0, size);
  }
  uint32_t Append(const std::string& data) {
    if (b_.size() & 1) b_.push_back('\0');
    const auto at = static_cast<uint32_t>(b_.size());
    b_ += data;
    return at;
  }
  // A directory of the entries, ordered by tag (copies of a tag in the
  // order given), linking to the directory at `next`.
  uint32_t AppendDirectory(std::vector<RawEntry> entries, uint32_t next = 0) {
    const auto byTag = [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; };
    std::stable_sort(entries.begin(), entries.end(), byTag);
    std::string d;
    Put(d, entries.size(), 2);
    for (const RawEntry& e : entries) Put(d, e.tag, 2), Put(d, e.type, 2), Put(d, e.count, 4), Put(d, e.field, 4);
    Put(d, next, 4);
    return Append(d);
  }
  void Link(size_t at, uint32_t to) {
    std::string v;
    Put(v, to, 4);
    b_.replace(at, 4, v);
  }

 private:
  static void Put(std::string& d, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) d.push_back(static_cast<char>(v >> (8 * i)));
  }
  std::string b_;
};

// Every value the directory at `at` holds, by tag, and those of the EXIF,
// GPS and interoperability directories it points to, by "pointer/tag":
// values as stored, a pointer by what it leads to. Tags in `skip` are left
// out wherever they stand.
inline void CollectValues(const RawTiff& tiff, uint32_t at, const std::string& prefix,
                          const std::vector<uint16_t>& skip, std::map<std::string, std::string>& values,
                          int depth = 0) {
  for (const RawEntry& e : tiff.Directory(at)) {
    if (std::find(skip.begin(), skip.end(), e.tag) != skip.end()) continue;
    const std::string key = prefix + std::to_string(e.tag);
    const bool pointer = e.tag == 34665 || e.tag == 34853 || e.tag == 40965;
    if (pointer && depth < 3 && e.count == 1) {
      values[key] = "(directory)";
      CollectValues(tiff, e.field, key + "/", skip, values, depth + 1);
    } else if (!values.count(key)) {
      values[key] = tiff.Value(e);
    }
  }
}

// The values of the page (counted from 0) as CollectValues gives them.
inline std::map<std::string, std::string> PageValues(const RawTiff& tiff, size_t page,
                                                     const std::vector<uint16_t>& skip = {}) {
  std::map<std::string, std::string> values;
  const std::vector<size_t> links = tiff.PageLinks();
  if (page < links.size()) CollectValues(tiff, tiff.U(links[page], 4), "", skip, values);
  return values;
}

}  // namespace pvl::test
