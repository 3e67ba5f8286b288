// Files written by our writers, read by readers that are not ours: djpeg
// and tiffinfo, gdk-pixbuf's loaders, and exiftool for the headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"
#include "tests/image/pixbuf_difference.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::PixbufDifference;
using pvl::test::TempDir;

// Each source is saved through our writers, and gdk-pixbuf's decoding is compared with it by
// PixbufDifference. The alpha flag is set only for the 32-bit TGA, TIFF and PNG rows, whose
// sources come from MakeRgba.
TEST(IndependentReaders, GdkPixbufReadsOurFiles) {
  TempDir dir;
  CImageObject rgb, indexed, onebit, rgba;
  pvl::test::MakeRgb(rgb, 37, 23);
  pvl::test::MakeIndexed(indexed, 37, 23, 200);
  pvl::test::MakeOneBit(onebit, 37, 23);
  pvl::test::MakeRgba(rgba, 37, 23);
  struct Case { CImageObject* image; int32_t code; const char* name; bool alpha; } cases[] = {
      {&rgb, CImageObject::kBmp, "a.bmp", false},     {&indexed, CImageObject::kBmp8, "b.bmp", false},
      {&onebit, CImageObject::kBmp1, "c.bmp", false}, {&indexed, CImageObject::kGif, "a.gif", false},
      {&rgb, CImageObject::kTga, "a.tga", false},     {&rgba, CImageObject::kTga32, "b.tga", true},
      {&rgb, CImageObject::kTif, "a.tif", false},     {&indexed, CImageObject::kTif8, "b.tif", false},
      {&onebit, CImageObject::kTif1, "c.tif", false}, {&rgba, CImageObject::kTif32, "d.tif", true},
      {&rgb, CImageObject::kPng, "a.png", false},     {&rgba, CImageObject::kPng32, "b.png", true},
  };
  for (const auto& c : cases) {
    std::string path = dir.file(c.name);
    // ASSERT stops the test before a failed save hands a missing file to the outside reader.
    ASSERT_EQ(c.image->Save(path, c.code), 0) << c.name;
    EXPECT_EQ(PixbufDifference(path, *c.image, c.alpha), 0) << c.name;
  }
}

// JPEG is lossy, so our decoder is compared with djpeg's rather than with the source pixels. The
// PNM magic shows the channel count: P6 is colour and P5 grey, so kJpg8 must write a one-channel
// file.
TEST(IndependentReaders, DjpegDecodesOurJpegs) {
  TempDir dir;
  CImageObject rgb;
  pvl::test::MakeRgb(rgb, 37, 23);
  std::string colour = dir.file("c.jpg"), grey = dir.file("g.jpg");
  ASSERT_EQ(rgb.Save(colour, CImageObject::kJpg), 0);
  ASSERT_EQ(rgb.Save(grey, CImageObject::kJpg8), 0);
  EXPECT_EQ(pvl::test::CommandOutput("djpeg -pnm '" + colour + "' | head -c 2"), "P6");
  EXPECT_EQ(pvl::test::CommandOutput("djpeg -pnm '" + grey + "' | head -c 2"), "P5");
  std::string ppm = pvl::test::CommandOutput("djpeg -pnm '" + colour + "'");
  // The 12-character header pins width, height and maxval before the pixel bytes are compared.
  ASSERT_EQ(ppm.substr(0, 12), "P6\n37 23\n255");
  CImageObject ours;
  ASSERT_EQ(ours.Load(colour), 0);
  // The raster is the last 37 * 23 * 3 = 2553 bytes, taken from the end so that the header's
  // length does not matter. Our loader's buffer must match it byte for byte.
  const std::string pixels = ppm.substr(ppm.size() - 37 * 23 * 3);
  EXPECT_EQ(pixels, std::string(reinterpret_cast<const char*>(ours.GetPixels()), 37 * 23 * 3));
}

TEST(IndependentReaders, TiffinfoAndExiftoolReadOurHeaders) {
  TempDir dir;
  CImageObject rgb, indexed, onebit;
  pvl::test::MakeRgb(rgb, 37, 23);
  pvl::test::MakeIndexed(indexed, 37, 23, 200);
  pvl::test::MakeOneBit(onebit, 37, 23);
  // tiffinfo is expected to report 150 pixels/inch for this call, so unit argument 2 must come out
  // as inches in the TIFF.
  rgb.SetResolution(150, 150, 2);
  std::string tif = dir.file("a.tif");
  ASSERT_EQ(rgb.Save(tif, CImageObject::kTif), 0);
  std::string info = pvl::test::CommandOutput("tiffinfo '" + tif + "' 2>&1");
  EXPECT_NE(info.find("Image Width: 37 Image Length: 23"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 150, 150 pixels/inch"), std::string::npos) << info;
  EXPECT_NE(info.find("RGB color"), std::string::npos) << info;

  // The PNG row expects 5905 pixels per meter, because 150 per inch divided by 0.0254 is about
  // 5905.5.
  struct Case { CImageObject* image; int32_t code; const char* name; const char* expected; } cases[] = {
      {&rgb, CImageObject::kPsd, "a.psd", "37 23 RGB"},
      {&indexed, CImageObject::kPsd8, "b.psd", "37 23 Indexed"},
      {&rgb, CImageObject::kPcx, "a.pcx", "37 23 8 3"},
      {&indexed, CImageObject::kPcx8, "b.pcx", "37 23 8 1"},
      {&rgb, CImageObject::kJpg, "a.jpg", "37 23 inches 150"},
      {&rgb, CImageObject::kPng, "a.png", "37 23 meters 5905"},
  };
  for (const auto& c : cases) {
    std::string path = dir.file(c.name);
    ASSERT_EQ(c.image->Save(path, c.code), 0);
    // exiftool tag names differ by format. The last branch serves the PNG row.
    std::string tags = std::string(c.name).ends_with(".psd")   ? "-ColorMode"
                       : std::string(c.name).ends_with(".pcx") ? "-BitsPerPixel -ColorPlanes"
                       : std::string(c.name).ends_with(".jpg") ? "-ResolutionUnit -XResolution"
                                                               : "-PixelUnits -PixelsPerUnitX";
    // -s3 prints bare values one per line, and tr joins them with spaces, which leaves one
    // trailing space that the expected string also carries.
    std::string out = pvl::test::CommandOutput("exiftool -s3 -ImageWidth -ImageHeight " + tags + " '" + path + "' | tr '\\n' ' '");
    EXPECT_EQ(out, std::string(c.expected) + " ") << c.name;
  }
}

}  // namespace
