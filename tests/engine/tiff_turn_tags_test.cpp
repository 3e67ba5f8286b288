// What a turned TIFF keeps beside its pixels: every page's tags that still
// describe the turned page, values as stored, read back entry by entry from
// the file's directories.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;

// One directory entry as the file stores it.
struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  std::string value;
  size_t valueAt = 0;  // where the value lies in the file
  bool operator==(const Entry& o) const { return type == o.type && count == o.count && value == o.value; }
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "type " << e.type << " count " << e.count << " (" << e.value.size() << " bytes)";
}

using Page = std::map<uint16_t, Entry>;

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// The entries of each page of a little-endian classic TIFF (as libtiff
// writes it here), in the order the file links the pages.
std::vector<Page> PagesOf(const std::string& b) {
  std::vector<Page> pages;
  if (b.size() < 8 || b.compare(0, 4, "II*\0", 4) != 0) return pages;
  for (uint32_t at = Le(b, 4, 4); at != 0 && at + 2 <= b.size() && pages.size() < 100;) {
    const uint32_t count = Le(b, at, 2);
    if (at + 6 + size_t{count} * 12 > b.size()) break;
    Page page;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 2 + size_t{i} * 12;
      Entry entry{static_cast<uint16_t>(Le(b, e + 2, 2)), Le(b, e + 4, 4), {}, 0};
      const size_t unit = TIFFDataWidth(static_cast<TIFFDataType>(entry.type));
      const size_t size = unit * entry.count;
      entry.valueAt = size <= 4 ? e + 8 : Le(b, e + 8, 4);
      if (entry.valueAt + size > b.size()) continue;
      entry.value = b.substr(entry.valueAt, size);
      page[static_cast<uint16_t>(Le(b, e, 2))] = entry;
    }
    pages.push_back(std::move(page));
    at = Le(b, at + 2 + size_t{count} * 12, 4);
  }
  return pages;
}

std::string Rational(uint32_t numerator, uint32_t denominator) {
  std::string v(8, '\0');
  for (int i = 0; i < 4; ++i) v[i] = static_cast<char>(numerator >> (8 * i)), v[4 + i] = static_cast<char>(denominator >> (8 * i));
  return v;
}

// A made-up ICC profile header of the colour space given ("RGB ", "GRAY").
std::string Profile(const char* space) {
  std::string p(132, '\0');
  p[3] = static_cast<char>(p.size());
  std::memcpy(&p[12], "mntr", 4);
  std::memcpy(&p[16], space, 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  return p;
}

// A page of the fixtures.
struct PageLayout {
  int orientation;
  bool grey;  // 8-bit grey with a grey profile, else RGB with an RGB one
  const char* name;
  uint32_t resolution[4];  // XResolution and YResolution as stored
  bool blocks;             // XMP and IPTC
};

// The tags written on every page, their values made with libtiff; the
// resolutions are then stored as the exact fractions given.
void WriteTiff(const std::string& path, const std::vector<PageLayout>& pages) {
  {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const uint32_t width = 30, height = 20;
    for (size_t n = 0; n < pages.size(); ++n) {
      const PageLayout& page = pages[n];
      pvl::test::SetRgbPageFields(tif, width, height);
      if (page.grey) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      }
      TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, 1.0f);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0f);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_XPOSITION, 1.5f);
      TIFFSetField(tif, TIFFTAG_YPOSITION, 0.5f);
      TIFFSetField(tif, TIFFTAG_PAGENAME, page.name);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "Annual report");
      TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, (std::string("About ") + page.name).c_str());
      TIFFSetField(tif, TIFFTAG_MAKE, "Scanner maker");
      TIFFSetField(tif, TIFFTAG_MODEL, "Model 7");
      TIFFSetField(tif, TIFFTAG_SOFTWARE, "Scan suite 2.1");
      TIFFSetField(tif, TIFFTAG_DATETIME, "2024:05:06 07:08:09");
      TIFFSetField(tif, TIFFTAG_ARTIST, "A. Photographer");
      TIFFSetField(tif, TIFFTAG_HOSTCOMPUTER, "scanhost");
      TIFFSetField(tif, TIFFTAG_COPYRIGHT, "(c) 2024 Someone");
      float white[2] = {0.3127f, 0.329f};
      TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
      const std::string profile = Profile(page.grey ? "GRAY" : "RGB ");
      TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
      if (!page.grey) {
        float primaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
        TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
        float blackWhite[6] = {0, 255, 0, 255, 0, 255};
        TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, blackWhite);
      }
      if (page.blocks) {
        const std::string xmp =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/tiff"
            "</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>";
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
        const uint32_t iptc[2] = {0x0000021C, 0x41410200};  // 2:00 record version, padded
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, 2u, iptc);
      }
      const uint32_t samples = page.grey ? 1 : 3;
      std::string strip(size_t{width} * height * samples, '\0');
      for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<char>(i * 5 + n * 60);
      ASSERT_GT(TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
      ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
  }
  std::string bytes = pvl::test::ReadFileBytes(path);
  const std::vector<Page> written = PagesOf(bytes);
  ASSERT_EQ(written.size(), pages.size());
  for (size_t n = 0; n < pages.size(); ++n)
    for (int i = 0; i < 2; ++i) {
      const Entry& e = written[n].at(static_cast<uint16_t>(TIFFTAG_XRESOLUTION + i));
      bytes.replace(e.valueAt, 8, Rational(pages[n].resolution[2 * i], pages[n].resolution[2 * i + 1]));
    }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The tags that describe each page whichever way it is turned, compared as
// stored; the resolution is compared apart.
constexpr uint16_t kKept[] = {TIFFTAG_SUBFILETYPE,  TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION,
                              TIFFTAG_MAKE,         TIFFTAG_MODEL,        TIFFTAG_PAGENAME,
                              TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PAGENUMBER, TIFFTAG_SOFTWARE,
                              TIFFTAG_DATETIME,     TIFFTAG_ARTIST,       TIFFTAG_HOSTCOMPUTER,
                              TIFFTAG_WHITEPOINT,   TIFFTAG_COPYRIGHT};
// Kept where the page is RGB (the turn writes RGB: a grey page's grey
// profile no longer fits it).
constexpr uint16_t kKeptOnRgb[] = {TIFFTAG_PRIMARYCHROMATICITIES, TIFFTAG_REFERENCEBLACKWHITE, TIFFTAG_ICCPROFILE};
// The metadata blocks: the first page's go through the metadata writer.
constexpr uint16_t kBlocks[] = {TIFFTAG_XMLPACKET, TIFFTAG_RICHTIFFIPTC};

class TiffTurnTags : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Engine().RotatePVLImage, nullptr) << ::dlerror(); }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// A page of one TIFF with a profile, colour tags, a page number and a
// fractional resolution, and two pages (the second grey, with XMP and IPTC)
// each with its own page name, turned right, left and by each page's
// orientation, into another file and in place: every page keeps its tags
// as stored, the resolution exchanged where the page took a quarter turn;
// it is upright, and its position on the unturned surface is left out.
TEST_F(TiffTurnTags, EveryPageKeepsItsTagsAsStored) {
  const std::vector<PageLayout> files[] = {
      {{6, false, "cover", {728, 10, 3001, 40}, false}},
      {{3, false, "first page", {300, 1, 1201, 4}, false}, {8, true, "second page", {1442, 20, 96, 1}, true}}};
  int n = 0;
  for (const std::vector<PageLayout>& layout : files) {
    for (int mode : {int{PVL_TURN_CLOCKWISE}, int{PVL_TURN_COUNTERCLOCKWISE}, 9}) {
      for (bool inPlace : {false, true}) {
        const std::string tag = std::to_string(n++);
        SCOPED_TRACE("case " + tag + ": " + std::to_string(layout.size()) + " pages, mode " + std::to_string(mode) +
                     (inPlace ? ", in place" : ", to another name"));
        const std::string source = dir_.file("s" + tag + ".tif");
        WriteTiff(source, layout);
        const std::vector<Page> before = PagesOf(pvl::test::ReadFileBytes(source));
        const std::string target = inPlace ? source : dir_.file("t" + tag + ".tif");

        ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), mode, 0, mode == 9, 1, ""), 0);

        const std::vector<Page> after = PagesOf(pvl::test::ReadFileBytes(target));
        ASSERT_EQ(after.size(), before.size());
        for (size_t page = 0; page < before.size(); ++page) {
          SCOPED_TRACE("page " + std::to_string(page));
          const Page &was = before[page], &is = after[page];
          const bool quarter = mode != 9 || layout[page].orientation >= 5;
          EXPECT_EQ(is.at(TIFFTAG_IMAGEWIDTH).value, (quarter ? was.at(TIFFTAG_IMAGELENGTH) : was.at(TIFFTAG_IMAGEWIDTH)).value);
          EXPECT_EQ(is.at(TIFFTAG_XRESOLUTION), was.at(quarter ? TIFFTAG_YRESOLUTION : TIFFTAG_XRESOLUTION));
          EXPECT_EQ(is.at(TIFFTAG_YRESOLUTION), was.at(quarter ? TIFFTAG_XRESOLUTION : TIFFTAG_YRESOLUTION));
          for (uint16_t kept : kKept) EXPECT_EQ(is.count(kept) ? is.at(kept) : Entry{}, was.at(kept)) << "tag " << kept;
          for (uint16_t kept : kKeptOnRgb) {
            if (!layout[page].grey) EXPECT_EQ(is.count(kept) ? is.at(kept) : Entry{}, was.at(kept)) << "tag " << kept;
          }
          for (uint16_t block : kBlocks) {
            if (page > 0 && was.count(block)) EXPECT_EQ(is.count(block) ? is.at(block) : Entry{}, was.at(block)) << "tag " << block;
          }
          if (layout[page].grey) {
            EXPECT_EQ(is.count(TIFFTAG_ICCPROFILE), 0u);
          }
          EXPECT_EQ(is.at(TIFFTAG_ORIENTATION).value, std::string("\1\0", 2));
          EXPECT_EQ(is.count(TIFFTAG_XPOSITION) + is.count(TIFFTAG_YPOSITION), 0u);
        }
      }
    }
  }
}

}  // namespace
