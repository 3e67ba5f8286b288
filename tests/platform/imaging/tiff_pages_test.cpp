// Walking a TIFF's pages one after another on one handle, and adding pages
// one after another on one handle, give what the page-by-page calls give.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

using namespace pvl::imaging;

// One page's storage: one tile or one strip, bits per sample, and the orientation tag written.
struct Layout {
  bool tiled;
  uint16_t bits;
  uint16_t orientation;
};

// 16-bit samples repeat their byte, so that 8-bit readings are exact.
std::string WritePages(const std::string& path, const std::vector<Layout>& layouts) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  const uint32_t w = 16, h = 16;
  for (size_t page = 0; page < layouts.size(); ++page) {
    const Layout& l = layouts[page];
    pvl::test::SetRgbPageFields(tif, w, h, l.bits);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, l.orientation);
    // 16 * 16 * 3 samples come to 768 bytes at 8 bits and 1536 at 16.
    const size_t bytes = size_t{w} * h * 3 * (l.bits / 8);
    std::vector<uint8_t> data(bytes);
    // Each sample's bytes are all set to (sample index + page * 50) & 0xFF.
    for (size_t i = 0; i < bytes; i += l.bits / 8) std::memset(&data[i], static_cast<int>((i / (l.bits / 8) + page * 50) & 0xFF), l.bits / 8);
    if (l.tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, w);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, h);
      EXPECT_GT(TIFFWriteEncodedTile(tif, 0, data.data(), static_cast<tmsize_t>(bytes)), 0);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
      EXPECT_GT(TIFFWriteEncodedStrip(tif, 0, data.data(), static_cast<tmsize_t>(bytes)), 0);
    }
    // Writing the directory ends the page, so the next pass starts a new one.
    EXPECT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
  return path;
}

std::vector<uint8_t> Bytes(const GlobalBlock& block, size_t size) {
  // A null block gives an empty vector, so later size checks fail instead of reading through null.
  return block ? std::vector<uint8_t>(block.get(), block.get() + size) : std::vector<uint8_t>();
}

// Strips and uncompressed tiles (read from memory), 8 and 16 bits, with
// orientation tags: every page comes in stored order, as the plain strips
// of page 0 do, whatever reading path it takes.
TEST(TiffPages, TheWalkReadsEveryPageAsTheCallOfItsNumber) {
  pvl::test::TempDir dir;
  const std::vector<Layout> layouts = {
      {false, 8, 1}, {true, 8, 6}, {false, 16, 3}, {true, 16, 1}, {false, 8, 8}, {true, 8, 2}};
  const std::string path = WritePages(dir.file("pages.tif"), layouts);
  SourcePtr source = IS40_OpenFileSource(path);
  ASSERT_TRUE(source);
  TiffPageWalk walk(*source);
  ASSERT_TRUE(walk.Open());
  for (size_t page = 0; page < layouts.size(); ++page) {
    SCOPED_TRACE(page);
    // Open already places the walk on page 0, so only later pages need Next.
    if (page > 0) {
      ASSERT_TRUE(walk.Next());
    }
    EXPECT_EQ(walk.Page(), static_cast<int32_t>(page));
    EXPECT_EQ(walk.Orientation(), layouts[page].orientation);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> walked = Bytes(walk.Read(w, h, 24, nullptr), size_t{16} * 16 * 3);
    // Opens a fresh source for each page so the single-page read does not depend on where the walk
    // left its handle.
    SourcePtr own = IS40_OpenFileSource(path);
    const std::vector<uint8_t> called =
        Bytes(IS40_ReadTIFF(*own, w, h, 24, nullptr, static_cast<int32_t>(page)), size_t{16} * 16 * 3);
    ASSERT_EQ(walked.size(), size_t{16} * 16 * 3);
    EXPECT_EQ(walked, called);
    for (size_t i = 0; i < walked.size(); ++i)
      ASSERT_EQ(walked[i], static_cast<uint8_t>(i + page * 50)) << "byte " << i;
  }
  // After the sixth page there is no next one.
  EXPECT_FALSE(walk.Next());
}

TEST(TiffPages, TheAppenderAddsPagesAfterTheLast) {
  pvl::test::TempDir dir;
  const std::string path = WritePages(dir.file("one.tif"), {{false, 8, 1}});
  std::string file = pvl::test::ReadFileBytes(path);
  {
    TiffPageAppender appender(file);
    for (uint8_t page = 1; page <= 3; ++page) {
      // Page p is p pixels wide and 2 high, with every byte equal to p.
      const std::vector<uint8_t> rgb(size_t{page} * 2 * 3, page);
      // The row stride is p * 3 bytes, the packed length of a 24-bit row p pixels wide.
      ASSERT_EQ(appender.Append(rgb.data(), page, 2, 24, size_t{page} * 3, nullptr, 5, Density{}), kErrOk);
    }
  }
  SourcePtr source = OpenBufferSource(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  // The original page plus three appended pages makes four.
  ASSERT_EQ(IS40_GetTIFFPageCount(*source), 4);
  for (uint8_t page = 1; page <= 3; ++page) {
    uint32_t w = 0, h = 0;
    EXPECT_EQ(Bytes(IS40_ReadTIFF(*source, w, h, 24, nullptr, page), size_t{page} * 2 * 3),
              std::vector<uint8_t>(size_t{page} * 2 * 3, page));
    // Each page keeps its own width.
    EXPECT_EQ(w, page);
  }
}

}  // namespace
