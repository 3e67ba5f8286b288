// A tag a TIFF directory holds more than once, on a page or in its EXIF or
// GPS directory: the turned file keeps it once, with its first value (as
// libtiff reads it), every page reads whole, and the copies cost nothing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/win/debug_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

using pvl::test::ReadFileBytes;

constexpr uint16_t kImageDescription = 270, kExifIfd = 34665, kGpsIfd = 34853, kGpsLatitudeRef = 1,
                   kDateTimeOriginal = 36867;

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
    for (uint32_t at = U(4, 4); at != 0 && links.size() < 10; at = U(links.back(), 4))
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
    const size_t size = size_t{static_cast<uint32_t>(TIFFDataWidth(static_cast<TIFFDataType>(e.type)))} * e.count;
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

// Two small RGB pages, each with its own description.
std::string TwoPages(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < 2; ++page) {
    pvl::test::SetRgbPageFields(tif, 16, 12);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, page == 0 ? "About page 1" : "About page 2");
    std::string strip(16 * 12 * 3, static_cast<char>(40 + page * 100));
    TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ReadFileBytes(path);
}

// An ASCII value of `size` bytes (its NUL included) filled with `fill`.
RawEntry Text(RawTiff& tiff, uint16_t tag, size_t size, char fill) {
  return {tag, 2, static_cast<uint32_t>(size), tiff.Append(std::string(size - 1, fill) + '\0')};
}

// A directory of `entries` texts, the first of tag `firstTag`; tags of a
// GPS directory start at 1, of an EXIF one at DateTimeOriginal.
uint32_t SubDirectory(RawTiff& tiff, uint16_t firstTag, size_t entries, char fill) {
  std::vector<RawEntry> list;
  for (size_t i = 0; i < entries; ++i) list.push_back(Text(tiff, static_cast<uint16_t>(firstTag + i), 12, fill));
  return tiff.AppendDirectory(list);
}

struct RepeatCase {
  const char* what;
  size_t page;     // 0 or 1
  uint16_t tag;    // in the page's directory
  uint16_t inSub;  // 0: `tag` repeats; else this tag repeats in the directory `tag` points to
  int copies;      // entries of the repeated tag, the first one included
  size_t size;     // bytes of a text, entries of a sub-directory
  bool shared;     // the copies share the first one's value
};

// Rebuilds the page's directory with the case's entries, every copy after
// the first with another value than the first (unless shared).
std::string WithRepeats(const std::string& plain, const RepeatCase& c) {
  RawTiff tiff(plain);
  const size_t link = tiff.PageLinks().at(c.page);
  const uint32_t page = tiff.U(link, 4);
  std::vector<RawEntry> entries = tiff.Directory(page);
  const uint32_t next = tiff.U(page + 2 + entries.size() * 12, 4);
  std::erase_if(entries, [&](const RawEntry& e) { return e.tag == c.tag; });
  const bool pointer = c.tag == kExifIfd || c.tag == kGpsIfd;
  const uint16_t firstSubTag = c.tag == kGpsIfd ? kGpsLatitudeRef : kDateTimeOriginal;
  auto value = [&](char fill) {
    if (!pointer) return Text(tiff, c.tag, c.size, fill);
    return RawEntry{c.tag, 4, 1, SubDirectory(tiff, firstSubTag, c.size, fill)};
  };
  if (c.inSub != 0) {
    std::vector<RawEntry> sub{Text(tiff, c.inSub, 12, 'a')};
    for (int i = 1; i < c.copies; ++i) sub.push_back(Text(tiff, c.inSub, 12, 'b'));
    sub.push_back(Text(tiff, c.inSub + 1, 12, 'c'));
    entries.push_back({c.tag, 4, 1, tiff.AppendDirectory(sub)});
  } else {
    const RawEntry first = value('a');
    entries.push_back(first);
    const RawEntry later = c.shared ? first : value('b');
    for (int i = 1; i < c.copies; ++i) entries.push_back(later);
  }
  tiff.Link(link, tiff.AppendDirectory(entries, next));
  return tiff.bytes();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// The pages libtiff reads, each directory read whole.
int PagesLibtiffReads(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return 0;
  int pages = 1;
  while (TIFFReadDirectory(tif)) ++pages;
  TIFFClose(tif);
  return pages;
}

// Every directory, sub-directories included, holds its tags in rising
// order, each once.
void ExpectWellFormed(const RawTiff& tiff, uint32_t at, const std::string& where) {
  const std::vector<RawEntry> entries = tiff.Directory(at);
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i - 1].tag >= entries[i].tag) {
      ADD_FAILURE() << where << ": tag " << entries[i].tag << " after tag " << entries[i - 1].tag;
      return;
    }
  }
  for (const RawEntry& e : entries)
    if (e.tag == kExifIfd || e.tag == kGpsIfd) ExpectWellFormed(tiff, e.field, where + " > " + std::to_string(e.tag));
}

// The directory the first entry of `tag` in the directory at `at` points to.
uint32_t PointedBy(const RawTiff& tiff, uint32_t at, uint16_t tag) {
  for (const RawEntry& e : tiff.Directory(at))
    if (e.tag == tag) return e.field;
  return 0;
}

// How many entries of `tag` the directory at `at` holds, and the first
// one's value (for a pointer, the texts of the directory it points to).
struct Held {
  size_t entries = 0;
  std::string first;
  bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* os) {
  *os << h.entries << " entries, the first " << ::testing::PrintToString(h.first);
}

Held ValuesOf(const RawTiff& tiff, uint32_t at, uint16_t tag) {
  Held held;
  for (const RawEntry& e : tiff.Directory(at)) {
    if (e.tag != tag || held.entries++ > 0) continue;
    if (tag == kExifIfd || tag == kGpsIfd)
      for (const RawEntry& sub : tiff.Directory(e.field))
        held.first += std::to_string(sub.tag) + "=" + tiff.Value(sub) + ";";
    else
      held.first = tiff.Value(e);
  }
  return held;
}

// A page with a tag repeated (on page 1 the metadata writer carries the
// blocks, on page 2 the page's tags are carried): each turn, to another name
// and in place, keeps both pages readable, every directory sorted and each
// tag once, with its first value, a log line naming the tag, and a file
// that does not grow with the copies.
TEST(TurnedTiffTags, RepeatedTagIsCarriedOnceWithItsFirstValue) {
  const RepeatCase cases[] = {
      {"EXIF pointer twice", 1, kExifIfd, 0, 2, 3, false},
      {"GPS pointer twice", 1, kGpsIfd, 0, 2, 3, false},
      {"EXIF pointer 300 times to one 300-entry directory", 1, kExifIfd, 0, 300, 300, true},
      {"ImageDescription 2000 times, a 100 KB text", 1, kImageDescription, 0, 2000, 100000, false},
      {"DateTimeOriginal twice in the EXIF directory", 1, kExifIfd, kDateTimeOriginal, 2, 0, false},
      {"GPSLatitudeRef twice in the GPS directory", 1, kGpsIfd, kGpsLatitudeRef, 2, 0, false},
      {"ImageDescription twice on the first page", 0, kImageDescription, 0, 2, 40, false},
      {"EXIF pointer twice on the first page", 0, kExifIfd, 0, 2, 3, false},
      {"GPS pointer twice on the first page", 0, kGpsIfd, 0, 2, 3, false},
      {"DateTimeOriginal twice in the first page's EXIF directory", 0, kExifIfd, kDateTimeOriginal, 2, 0, false},
  };
  pvl::test::TempDir dir;
  const std::string plain = TwoPages(dir.file("plain.tif"));
  // One turn; a failed assertion ends that turn only.
  auto turn = [&](const RepeatCase& c, bool inPlace) {
    SCOPED_TRACE(std::string(c.what) + (inPlace ? ", in place" : ", to another name"));
    const std::string source = dir.file("s.tif"), target = inPlace ? source : dir.file("t.tif");
    const std::string bytes = WithRepeats(plain, c);
    ASSERT_TRUE(WriteBytes(source, bytes));
    ASSERT_EQ(PagesLibtiffReads(source), 2);
    const RawTiff was(bytes);
    const uint32_t wasPage = was.U(was.PageLinks().at(c.page), 4);
    const uint16_t shown = c.inSub ? c.inSub : c.tag;
    const Held held = ValuesOf(was, c.inSub ? PointedBy(was, wasPage, c.tag) : wasPage, shown);
    ASSERT_EQ(held.entries, static_cast<size_t>(c.copies));

    pvl::win::DebugOutputCapture log;
    std::u16string message;
    ASSERT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), PVL_TURN_COUNTERCLOCKWISE, 0, 0, 0, &message), 1);

    EXPECT_EQ(PagesLibtiffReads(target), 2);
    const RawTiff is(ReadFileBytes(target));
    ASSERT_EQ(is.PageLinks().size(), 2u);
    for (size_t link : is.PageLinks()) ExpectWellFormed(is, is.U(link, 4), "page at " + std::to_string(link));
    const uint32_t isPage = is.U(is.PageLinks().at(c.page), 4);
    if (c.inSub) {
      ASSERT_EQ(ValuesOf(is, isPage, c.tag).entries, 1u);
    }
    const uint32_t isDirectory = c.inSub ? PointedBy(is, isPage, c.tag) : isPage;
    EXPECT_EQ(ValuesOf(is, isDirectory, shown), (Held{1, held.first}));
    EXPECT_LE(is.bytes().size(), 2 * bytes.size());
    std::string lines;
    for (const std::string& text : log.texts()) lines += text + "\n";
    EXPECT_NE(lines.find("tag " + std::to_string(shown) + " is repeated"), std::string::npos) << lines;
  };
  for (const RepeatCase& c : cases)
    for (bool inPlace : {false, true}) turn(c, inPlace);
}

// Entries of page 2's EXIF directory that share one value: a few are
// carried as they are; a directory whose shared values would come to more
// than the file holds gives no more than it holds, the rest left out with a
// log line.
TEST(TurnedTiffTags, SharedValuesCostNoMoreThanTheFileHolds) {
  struct Case {
    const char* what;
    uint16_t entries;
    size_t valueSize;
    bool allCarried;
  };
  const Case cases[] = {
      {"two texts share one value", 2, 40, true},
      {"3000 entries share one 20 KB value", 3000, 20000, false},
  };
  pvl::test::TempDir dir;
  const std::string plain = TwoPages(dir.file("plain.tif"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawTiff tiff(plain);
    const size_t link = tiff.PageLinks().at(1);
    const uint32_t page = tiff.U(link, 4);
    std::vector<RawEntry> entries = tiff.Directory(page);
    const uint32_t next = tiff.U(page + 2 + entries.size() * 12, 4);
    const RawEntry value = Text(tiff, kDateTimeOriginal, c.valueSize, 'v');
    std::vector<RawEntry> sub;
    for (uint16_t i = 0; i < c.entries; ++i)
      sub.push_back({static_cast<uint16_t>(kDateTimeOriginal + i), 2, value.count, value.field});
    entries.push_back({kExifIfd, 4, 1, tiff.AppendDirectory(sub)});
    tiff.Link(link, tiff.AppendDirectory(entries, next));
    const std::string source = dir.file("shared.tif"), target = dir.file("turned.tif");
    ASSERT_TRUE(WriteBytes(source, tiff.bytes()));
    ASSERT_EQ(PagesLibtiffReads(source), 2);

    pvl::win::DebugOutputCapture log;
    std::u16string message;
    ASSERT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), PVL_TURN_CLOCKWISE, 0, 0, 0, &message), 1);
    EXPECT_EQ(PagesLibtiffReads(target), 2);
    const RawTiff is(ReadFileBytes(target));
    ASSERT_EQ(is.PageLinks().size(), 2u);
    const std::vector<RawEntry> carried = is.Directory(PointedBy(is, is.U(is.PageLinks().at(1), 4), kExifIfd));
    ASSERT_FALSE(carried.empty());
    EXPECT_EQ(is.Value(carried.front()), std::string(c.valueSize - 1, 'v') + '\0');
    EXPECT_EQ(carried.size() == c.entries, c.allCarried);
    EXPECT_LE(is.bytes().size(), 2 * tiff.bytes().size() + 4096);
    std::string lines;
    for (const std::string& text : log.texts()) lines += text + "\n";
    EXPECT_EQ(lines.find("would come to more than the file holds") != std::string::npos, !c.allCarried) << lines;
  }
}

}  // namespace
