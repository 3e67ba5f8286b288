// The last look before a turned or merged TIFF replaces anything: every
// page, with the EXIF directory it points to, reads as libtiff reads it;
// damage the source held already is not the new file's.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/metadata/turned_file_check.h"
#include "tests/support/raw_tiff.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

using pvl::test::RawEntry;
using pvl::test::RawTiff;

std::string TwoPages(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < 2; ++page) {
    pvl::test::SetRgbPageFields(tif, 4, 2);
    std::string strip(4 * 2 * 3, static_cast<char>(page));
    TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return pvl::test::ReadFileBytes(path);
}

// The file with page 2 pointing at an EXIF directory of `entries` entries.
std::string WithExif(const std::string& plain, uint32_t entries) {
  RawTiff tiff(plain);
  const size_t link = tiff.PageLinks().at(1);
  const uint32_t page = tiff.U(link, 4);
  std::vector<RawEntry> own = tiff.Directory(page);
  const uint32_t next = tiff.U(page + 2 + own.size() * 12, 4);
  std::vector<RawEntry> exif;
  for (uint32_t i = 0; i < entries; ++i) exif.push_back({static_cast<uint16_t>(0xC000 + i), 3, 1, i});
  own.push_back({34665, 4, 1, tiff.AppendDirectory(exif)});
  tiff.Link(link, tiff.AppendDirectory(own, next));
  return tiff.bytes();
}

TEST(TurnedFileCheck, AnExifDirectoryLibtiffRefusesFailsUnlessTheSourceHeldIt) {
  pvl::test::TempDir dir;
  const std::string plain = TwoPages(dir.file("plain.tif"));
  const std::string good = WithExif(plain, 3), empty = WithExif(plain, 0), tooLong = WithExif(plain, 5000);
  using pvl::metadata::TurnedFileReadsWhole;
  EXPECT_TRUE(TurnedFileReadsWhole(good, PVL_LIBFMT_TIFF, 2));
  EXPECT_FALSE(TurnedFileReadsWhole(good, PVL_LIBFMT_TIFF, 3));
  for (const std::string* broken : {&empty, &tooLong}) {
    EXPECT_FALSE(TurnedFileReadsWhole(*broken, PVL_LIBFMT_TIFF, 2));
    EXPECT_FALSE(TurnedFileReadsWhole(*broken, PVL_LIBFMT_TIFF, 2, good));
    EXPECT_TRUE(TurnedFileReadsWhole(*broken, PVL_LIBFMT_TIFF, 2, *broken));
    // The pages still count.
    EXPECT_FALSE(TurnedFileReadsWhole(*broken, PVL_LIBFMT_TIFF, 3, *broken));
  }
}

}  // namespace
