// A tag a TIFF directory holds more than once, on a page or in its EXIF or
// GPS directory: the turned file keeps it once, with its first value (as
// libtiff reads it), every page reads whole, and the copies cost nothing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/win/debug_output.h"
#include "tests/support/raw_tiff.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

using pvl::test::RawEntry;
using pvl::test::RawTiff;
using pvl::test::ReadFileBytes;

constexpr uint16_t kImageDescription = 270, kExifIfd = 34665, kGpsIfd = 34853, kGpsLatitudeRef = 1,
                   kDateTimeOriginal = 36867;

// Small RGB pages, each with its own description.
std::string Pages(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < pages; ++page) {
    pvl::test::SetRgbPageFields(tif, 16, 12);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, ("About page " + std::to_string(page + 1)).c_str());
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
  const std::string plain = Pages(dir.file("plain.tif"), 2);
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

// Rebuilds each page's directory (counted from 0) with `change` applied.
template <typename Change>
void EditPages(RawTiff& tiff, Change&& change) {
  const std::vector<size_t> links = tiff.PageLinks();
  for (size_t page = 0; page < links.size(); ++page) {
    const size_t link = tiff.PageLinks().at(page);
    const uint32_t at = tiff.U(link, 4);
    std::vector<RawEntry> entries = tiff.Directory(at);
    const uint32_t next = tiff.U(at + 2 + entries.size() * 12, 4);
    change(page, entries);
    tiff.Link(link, tiff.AppendDirectory(entries, next));
  }
}

// The start of an RGB colour profile, and bytes that tell its places apart.
std::string RgbProfile(size_t size) {
  std::string p(size, '\0');
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<char>(i * 7);
  p.replace(12, 8, "mntrRGB ");
  return p;
}

// Values that entries and pages share in the source: the turned file keeps
// every one of them on every page that points at it, written once, so it
// costs no more than the source. Values that overlap one another, which no
// writer stores so, are held to what the source holds, the rest left out
// with a log line.
TEST(TurnedTiffTags, SharedValuesAreKeptOnEveryPageAndWrittenOnce) {
  constexpr uint16_t kMake = 271, kArtist = 315, kIccProfile = 34675, kMakerNote = 37500;
  struct Case {
    const char* what;
    int pages;
    std::function<void(RawTiff&)> build;
    std::vector<std::string> kept;  // values every page after the first keeps, where its source page has them
    bool overLimit;
  };
  const auto onPage = [](size_t which, auto add) {
    return [which, add](RawTiff& tiff) {
      EditPages(tiff, [&](size_t page, std::vector<RawEntry>& e) {
        if (page == which || which == SIZE_MAX) add(tiff, e);
      });
    };
  };
  const Case cases[] = {
      {"six pages share one 100 KB colour profile", 6,
       [](RawTiff& tiff) {
         const uint32_t profile = tiff.Append(RgbProfile(100000));
         EditPages(tiff, [&](size_t, std::vector<RawEntry>& e) { e.push_back({kIccProfile, 7, 100000, profile}); });
       },
       {"34675"}, false},
      {"twelve pages share one EXIF directory with a 64 KB MakerNote", 12,
       [](RawTiff& tiff) {
         const RawEntry note{kMakerNote, 7, 65536, tiff.Append(RgbProfile(65536))};
         const uint32_t exif = tiff.AppendDirectory({Text(tiff, kDateTimeOriginal, 20, '2'), note});
         EditPages(tiff, [&](size_t, std::vector<RawEntry>& e) { e.push_back({kExifIfd, 4, 1, exif}); });
       },
       {"34665/36867", "34665/37500"}, false},
      {"the first page's Make runs past the end, the second has its own texts and directories", 2,
       [&](RawTiff& tiff) {
         // Fewer bytes than the file holds, but far past its end.
         onPage(0, [](RawTiff&, std::vector<RawEntry>& e) { e.push_back({kMake, 2, 3000, 0x7FFFFFF0}); })(tiff);
         const uint32_t exif = SubDirectory(tiff, kDateTimeOriginal, 2, 'e');
         const uint32_t gps = SubDirectory(tiff, kGpsLatitudeRef, 2, 'g');
         onPage(1, [&](RawTiff& t, std::vector<RawEntry>& e) {
           e.push_back(Text(t, kArtist, 3000, 'a'));
           e.push_back({kExifIfd, 4, 1, exif});
           e.push_back({kGpsIfd, 4, 1, gps});
         })(tiff);
       },
       {"270", "315", "34665/36867", "34665/36868", "34853/1", "34853/2"}, false},
      {"two tags of the first page share a 60 KB text, the second has its own", 2,
       [&](RawTiff& tiff) {
         const RawEntry shared = Text(tiff, kImageDescription, 60000, 's');
         onPage(0, [&](RawTiff&, std::vector<RawEntry>& e) {
           std::erase_if(e, [](const RawEntry& x) { return x.tag == kImageDescription; });
           e.push_back(shared);
           e.push_back({kArtist, 2, shared.count, shared.field});
         })(tiff);
         onPage(1, [](RawTiff& t, std::vector<RawEntry>& e) {
           std::erase_if(e, [](const RawEntry& x) { return x.tag == kImageDescription; });
           e.push_back(Text(t, kImageDescription, 60000, 'd'));
         })(tiff);
       },
       {"270"}, false},
      {"3000 EXIF entries of the second page share one 20 KB value", 2,
       [&](RawTiff& tiff) {
         const RawEntry value = Text(tiff, kDateTimeOriginal, 20000, 'v');
         std::vector<RawEntry> sub;
         for (uint16_t i = 0; i < 3000; ++i) sub.push_back({static_cast<uint16_t>(kDateTimeOriginal + i), 2, value.count, value.field});
         const uint32_t exif = tiff.AppendDirectory(sub);
         onPage(1, [&](RawTiff&, std::vector<RawEntry>& e) { e.push_back({kExifIfd, 4, 1, exif}); })(tiff);
       },
       {"34665/36867", "34665/38000", "34665/39866"}, false},
      {"3000 EXIF entries of the second page overlap one another", 2,
       [&](RawTiff& tiff) {
         const uint32_t at = tiff.Append(std::string(23000, 'o'));
         std::vector<RawEntry> sub;
         for (uint16_t i = 0; i < 3000; ++i)
           sub.push_back({static_cast<uint16_t>(kDateTimeOriginal + i), 7, 20000, at + i});
         const uint32_t exif = tiff.AppendDirectory(sub);
         onPage(1, [&](RawTiff&, std::vector<RawEntry>& e) { e.push_back({kExifIfd, 4, 1, exif}); })(tiff);
       },
       {"34665/36867"}, true},
  };
  pvl::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawTiff tiff(Pages(dir.file("plain.tif"), c.pages));
    c.build(tiff);
    const std::string source = dir.file("shared.tif"), target = dir.file("turned.tif");
    ASSERT_TRUE(WriteBytes(source, tiff.bytes()));
    ASSERT_EQ(PagesLibtiffReads(source), c.pages);

    pvl::win::DebugOutputCapture log;
    std::u16string message;
    ASSERT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), PVL_TURN_CLOCKWISE, 0, 0, 0, &message), 1);
    EXPECT_EQ(PagesLibtiffReads(target), c.pages);
    const RawTiff is(ReadFileBytes(target));
    for (int page = 1; page < c.pages; ++page) {
      const auto was = pvl::test::PageValues(tiff, page), now = pvl::test::PageValues(is, page);
      for (const std::string& key : c.kept) {
        if (!was.count(key)) continue;
        EXPECT_EQ(now.count(key) ? now.at(key) : "(missing)", was.at(key)) << "page " << page + 1 << ", " << key;
      }
    }
    EXPECT_LE(is.bytes().size(), 2 * tiff.bytes().size() + 4096);
    std::string lines;
    for (const std::string& text : log.texts()) lines += text + "\n";
    EXPECT_EQ(lines.find("would come to more than the file holds") != std::string::npos, c.overLimit) << lines;
  }
}

}  // namespace
