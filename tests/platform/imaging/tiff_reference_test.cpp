// TIFF layouts that other programs write, read as ImageMagick reads them:
// uncompressed tiles, CMYK of 12 and 16 bits a sample, CIE L*a*b*, 16-bit
// samples with alpha.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/command_output.h"
#include "tests/support/image_magick.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::ImageMagick;
using pvl::test::TempDir;

// Ramps in every channel over a grey strip. Soft pictures keep to colours
// whose a* and b* fit in the signed bytes of 8-bit L*a*b*.
std::string TestPicture(uint32_t w, uint32_t h, bool soft) {
  std::string ppm = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t rgb[3] = {x * 255 / (w - 1), y * 255 / (h - 1), ((x + y) * 3) & 255};
      for (uint32_t& v : rgb) {
        if (y < 4) v = x * 255 / (w - 1);
        else if (soft) v = 48 + v * 160 / 255;
        ppm += char(v);
      }
    }
  return ppm;
}

struct Read {
  GlobalBlock pixels;
  uint32_t width = 0, height = 0, bits = 0;
  int32_t dimsError = -1, readError = -1;
};

Read ReadOurs(const std::string& path, uint32_t bitsPerPixel = 24) {
  Read r;
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return r;
  uint32_t w = 0, h = 0;
  IS40_GetTIFFDims(*source, 0, w, h, r.bits, nullptr);
  r.dimsError = IS40_GetLastError();
  r.pixels = IS40_ReadTIFF(*source, r.width, r.height, bitsPerPixel, nullptr, 0);
  r.readError = IS40_GetLastError();
  return r;
}

// Largest channel difference between our pixels and RGB bytes; -1 when
// the sizes differ or we read nothing.
int Difference(const Read& ours, const std::string& theirs) {
  size_t size = size_t{ours.width} * ours.height * 3;
  if (!ours.pixels || theirs.size() != size) return -1;
  int worst = 0;
  for (size_t i = 0; i < size; ++i) worst = std::max(worst, std::abs(int(uint8_t(theirs[i])) - int(ours.pixels.get()[i])));
  return worst;
}

TEST(TiffReference, ReadsWhatImageMagickWrites) {
  ASSERT_FALSE(ImageMagick().empty()) << "ImageMagick is needed (scripts/packages/imaging.txt)";
  TempDir dir;
  std::string vivid = TestPicture(70, 47, false), soft = TestPicture(70, 47, true);
  dir.write("vivid.ppm", vivid);
  dir.write("soft.ppm", soft);
  // ImageMagick's own reading of 16-bit L*a*b* strays by up to 9 from the
  // picture it wrote; ours comes back to the picture itself.
  struct Case {
    const char* name;
    const char* options;
    bool soft;
    int fromImageMagick, fromPicture;  // largest difference allowed; -1: not compared
  } cases[] = {
      {"tiles8", "-compress None -define tiff:tile-geometry=16x16", false, 0, 0},
      {"tiles16", "-depth 16 -compress None -define tiff:tile-geometry=16x16", false, 1, 1},
      {"tiles16lzw", "-depth 16 -compress LZW -define tiff:tile-geometry=32x16", false, 1, 1},
      {"cmyk16", "-colorspace CMYK -depth 16", false, 1, 1},
      {"cmyk12", "-colorspace CMYK -depth 12", false, 1, -1},
      {"cmyk16tiles", "-colorspace CMYK -depth 16 -compress None -define tiff:tile-geometry=16x16", false, 1, 1},
      {"cmyk16planes", "-colorspace CMYK -depth 16 -interlace plane -compress LZW", false, 1, 1},
      {"lab8", "-colorspace Lab", true, 4, -1},
      {"lab8tiles", "-colorspace Lab -define tiff:tile-geometry=32x32", true, 4, -1},
      {"lab16", "-colorspace Lab -depth 16", true, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".tif");
    std::string command = ImageMagick() + " '" + dir.file(c.soft ? "soft.ppm" : "vivid.ppm") + "' " + c.options +
                          " '" + path + "' 2>&1";
    ASSERT_EQ(pvl::test::CommandOutput(command), "");
    Read ours = ReadOurs(path);
    EXPECT_EQ(ours.dimsError, kErrOk);
    EXPECT_EQ(ours.readError, kErrOk);
    EXPECT_EQ(ours.width, 70u);
    EXPECT_EQ(ours.height, 47u);
    std::string theirs = pvl::test::CommandOutput(ImageMagick() + " '" + path + "' -depth 8 rgb:-");
    int difference = Difference(ours, theirs);
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, c.fromImageMagick);
    if (c.fromPicture >= 0) {
      std::string picture = c.soft ? soft : vivid;
      EXPECT_LE(Difference(ours, picture.substr(picture.size() - 70 * 47 * 3)), c.fromPicture);
    }

    // Damaged data fails cleanly or reads as something; it never reads
    // out of bounds (the sanitizer build checks that).
    std::string bytes = pvl::test::ReadFileBytes(path);
    for (size_t at = 8; at < bytes.size(); at += bytes.size() / 23) {
      std::string damaged = bytes;
      for (size_t k = at; k < std::min(damaged.size(), at + 40); ++k) damaged[k] = char(k * 37);
      Read r = ReadOurs(dir.write("damaged.tif", damaged));
      if (!r.pixels) {
        EXPECT_NE(r.readError, kErrOk);
      }
      Read cut = ReadOurs(dir.write("cut.tif", bytes.substr(0, at)));
      if (!cut.pixels) {
        EXPECT_NE(cut.readError, kErrOk);
      }
    }
  }
}

// 16-bit grey or RGB with alpha, in every layout: each channel as
// ImageMagick reads it at 16 bits, rounded to 8, the colours not multiplied
// by alpha (where the file multiplied them, taken out again) and grey
// keeping its alpha.
TEST(TiffReference, SixteenBitAlphaKeepsEveryChannel) {
  ASSERT_FALSE(ImageMagick().empty()) << "ImageMagick is needed (scripts/packages/imaging.txt)";
  TempDir dir;
  const std::string colour = "-size 26x18 gradient:green-white -alpha set -channel A -fx i/w +channel -depth 16 ";
  const std::string grey =
      "-size 20x14 gradient:gray20-white -alpha set -channel A -fx j/h +channel -colorspace gray -depth 16 ";
  const struct {
    const char* name;
    std::string options;
  } cases[] = {
      {"rgba", colour + "-compress None"},
      {"rgbaAssociated", colour + "-define tiff:alpha=associated -compress Zip"},
      {"rgbaTiles", colour + "-define tiff:tile-geometry=16x16"},
      {"rgbaPlanes", colour + "-interlace plane -compress LZW"},
      {"rgbaPlanesRaw", colour + "-interlace plane -compress None"},
      {"greyAlpha", grey + "-compress None"},
      {"greyAlphaTiles", grey + "-define tiff:tile-geometry=16x16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".tif");
    ASSERT_EQ(pvl::test::CommandOutput(ImageMagick() + " " + c.options + " '" + path + "' 2>&1"), "");
    const Read ours = ReadOurs(path, 32);
    ASSERT_TRUE(ours.pixels);
    EXPECT_EQ(ours.readError, kErrOk);
    const std::string wide = pvl::test::CommandOutput(ImageMagick() + " '" + path + "' -depth 16 rgba:-");
    ASSERT_EQ(wide.size(), size_t{ours.width} * ours.height * 8);
    std::vector<int> theirs, mine(ours.pixels.get(), ours.pixels.get() + wide.size() / 2);
    for (size_t i = 0; i < wide.size(); i += 2) theirs.push_back(((uint8_t(wide[i]) | uint8_t(wide[i + 1]) << 8) + 128) / 257);
    EXPECT_EQ(mine, theirs);
    // Most pixels are neither clear nor opaque: alpha has its part to play.
    size_t partial = 0;
    for (size_t i = 3; i < theirs.size(); i += 4) partial += theirs[i] > 0 && theirs[i] < 255;
    EXPECT_GT(partial, theirs.size() / 8);

    // Damaged data fails cleanly or reads as something.
    const std::string bytes = pvl::test::ReadFileBytes(path);
    for (size_t at = 8; at < bytes.size(); at += bytes.size() / 17) {
      std::string damaged = bytes;
      for (size_t k = at; k < std::min(damaged.size(), at + 40); ++k) damaged[k] = char(k * 37);
      const Read r = ReadOurs(dir.write("damaged.tif", damaged), 32);
      if (!r.pixels) {
        EXPECT_NE(r.readError, kErrOk);
      }
    }
  }
}

// L* 100 with a* = b* = 0 is white, L* 0 black, at both sample sizes; a
// cut-short file fails cleanly.
TEST(TiffReference, LabWhiteIsWhite) {
  TempDir dir;
  for (uint16_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    std::string path = dir.file("lab" + std::to_string(bits) + ".tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t wide[6] = {65535, 0, 0, 0, 0, 0};
    uint8_t narrow[6] = {255, 0, 0, 0, 0, 0};
    TIFFWriteScanline(t, bits == 8 ? static_cast<void*>(narrow) : static_cast<void*>(wide), 0, 0);
    TIFFClose(t);
    Read ours = ReadOurs(path);
    ASSERT_TRUE(ours.pixels);
    const uint8_t* p = ours.pixels.get();
    EXPECT_EQ(std::vector<int>(p, p + 6), (std::vector<int>{255, 255, 255, 0, 0, 0}));

    std::string whole = pvl::test::ReadFileBytes(path);
    std::string cut = dir.write("cut.tif", whole.substr(0, 12));
    EXPECT_FALSE(ReadOurs(cut).pixels);
  }
}

}  // namespace
