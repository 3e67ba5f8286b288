/*
 * Tests saving and loading image objects through files: a round trip for each writer, the format
 * guess from content and then extension, depth refinements of that guess, the Photo CD, TIFF and
 * reduced-scale JPEG readers, resolutions stored in files, failure codes, and that a failed save
 * leaves the target alone. Tests write into a TempDir, save with a format code, reload, and
 * compare with MaxDifference or ColourAt. Return codes used: 0 for success, 2 for an empty path or
 * a file or folder that cannot be opened, 5 when there is nothing to load or save, 15 for a
 * damaged PNG, 20 for a missing TIFF page.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ColourAt;
using pvl::test::MaxDifference;
using pvl::test::TempDir;

// All five kinds are built at 37 x 23 by MakeSource; the two indexed kinds differ only in the
// count passed to MakeIndexed.
enum Source { kRgb, kRgba, kIndexed200, kIndexed8, kOneBit };

void MakeSource(CImageObject& image, Source source) {
  switch (source) {
    case kRgb: pvl::test::MakeRgb(image, 37, 23); break;
    case kRgba: pvl::test::MakeRgba(image, 37, 23); break;
    case kIndexed200: pvl::test::MakeIndexed(image, 37, 23, 200); break;
    case kIndexed8: pvl::test::MakeIndexed(image, 37, 23, 8); break;
    case kOneBit: pvl::test::MakeOneBit(image, 37, 23); break;
  }
}

// alpha defaults to false, so only the three 32-bit cases compare the fourth channel.
struct RoundTrip {
  int32_t code;
  Source source;
  uint32_t bits;      // depth after loading
  int tolerance;      // largest channel difference allowed
  bool alpha = false; // compare alpha too
};

// Every format code with a writer: saved, recognised by content, loaded at
// its depth, and equal to what was saved (exactly where lossless).
TEST(ImageFile, EveryWriterRoundTrips) {
  // JPEG is allowed a difference of 12 and the metafiles 2; WBMP comes back at 8 bits while the
  // other 1-bit writers keep 1 bit.
  const RoundTrip cases[] = {
      {CImageObject::kJpg, kRgb, 24, 12},      {CImageObject::kBmp, kRgb, 24, 0},
      {CImageObject::kBmp8, kIndexed200, 8, 0}, {CImageObject::kPcx, kRgb, 24, 0},
      {CImageObject::kPcx8, kIndexed200, 8, 0}, {CImageObject::kPng, kRgb, 24, 0},
      {CImageObject::kPng8, kIndexed200, 8, 0}, {CImageObject::kPng8, kIndexed8, 8, 0},
      {CImageObject::kTif, kRgb, 24, 0},        {CImageObject::kTif8, kIndexed200, 8, 0},
      {CImageObject::kTga, kRgb, 24, 0},        {CImageObject::kTga8, kIndexed200, 8, 0},
      {CImageObject::kWmf, kRgb, 24, 2},        {CImageObject::kEmf, kRgb, 24, 2},
      {CImageObject::kPsd, kRgb, 24, 0},        {CImageObject::kPsd8, kIndexed200, 8, 0},
      {CImageObject::kWBmp, kOneBit, 8, 0},     {CImageObject::kTif1, kOneBit, 1, 0},
      {CImageObject::kPng1, kOneBit, 1, 0},     {CImageObject::kBmp1, kOneBit, 1, 0},
      {CImageObject::kGif, kIndexed200, 8, 0},  {CImageObject::kPng32, kRgba, 32, 0, true},
      {CImageObject::kTif32, kRgba, 32, 0, true}, {CImageObject::kTga32, kRgba, 32, 0, true},
  };
  TempDir dir;
  for (const RoundTrip& c : cases) {
    // The source is printed as its enum number.
    SCOPED_TRACE(CImageObject::GetFormatName(c.code) + std::string(" from source ") + std::to_string(c.source));
    CImageObject image;
    MakeSource(image, c.source);
    // The file name's extension is the format's name, but the guess below must also come from
    // content for depth variants such as kBmp8.
    std::string path = dir.file(std::string("image.") + CImageObject::GetFormatName(c.code));
    ASSERT_EQ(image.Save(path, c.code), 0);
    EXPECT_EQ(CImageObject::GuessFileType(path), c.code);
    CImageObject loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(loaded.GetFormat(), c.code);
    EXPECT_EQ(loaded.GetBitsPerPixel(), c.bits);
    EXPECT_EQ(loaded.GetFileName(), path);
    EXPECT_LE(MaxDifference(image, loaded, c.alpha), c.tolerance);
    // A negative result would pass the EXPECT_LE above, so it is ruled out separately.
    EXPECT_GE(MaxDifference(image, loaded, c.alpha), 0) << "size differs";
  }
}

TEST(ImageFile, GreyJpegLoadsAsEightBitWithRamp) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 40, 30);
  std::string path = dir.file("grey.jpg");
  ASSERT_EQ(image.Save(path, CImageObject::kJpg8), 0);
  EXPECT_EQ(CImageObject::GuessFileType(path), CImageObject::kJpg8);
  CImageObject loaded;
  ASSERT_EQ(loaded.Load(path), 0);
  EXPECT_EQ(loaded.GetBitsPerPixel(), 8u);
  EXPECT_EQ(loaded.GetPaletteSize(), 256u);
  // The grey JPEG loads with a full grey ramp, each entry i holding (i, i, i, 255).
  EXPECT_EQ(loaded.GetPalette()[77], (CImageObject::PaletteEntry{77, 77, 77, 255}));
  // -1 means no palette entry has a fourth byte other than 255.
  EXPECT_EQ(loaded.FindTransparentCandidate(), -1);
  CImageObject grey;
  ASSERT_EQ(image.MakeGrey8Copy(grey), 0);
  // The loaded grey is held within 8 of the object's own grey conversion, leaving room for JPEG
  // loss.
  EXPECT_LE(MaxDifference(grey, loaded), 8);
}

// Palettes the image object makes or grows are opaque: a GIF written from
// them has no transparent colour and a 32-bit copy no see-through pixel.
TEST(ImageFile, PalettesMadeByTheObjectAreOpaque) {
  TempDir dir;
  CImageObject rgb;
  pvl::test::MakeRgb(rgb, 40, 30);
  const std::string jpg = dir.file("grey.jpg");
  ASSERT_EQ(rgb.Save(jpg, CImageObject::kJpg8), 0);
  // Five images whose palettes come from the object: a grey JPEG read back, a grey copy, an
  // indexed image whose palette grows by a border, a 1-bit copy and a resized 1-bit image.
  CImageObject images[5];
  ASSERT_EQ(images[0].Load(jpg), 0);
  ASSERT_EQ(rgb.MakeGrey8Copy(images[1]), 0);
  pvl::test::MakeIndexed(images[2], 30, 20, 4);
  // The 4-entry palette gains the two border colours, giving 6.
  ASSERT_EQ(images[2].AddBorder(40, 30, 0x0000FF, true, 0x00FF00), 0);  // two colours join
  ASSERT_EQ(images[2].GetPaletteSize(), 6u);
  ASSERT_EQ(rgb.Make1BitCopy(images[3], 128, 0), 0);
  pvl::test::MakeOneBit(images[4], 16, 16);
  ASSERT_EQ(images[4].ResizeTo({8, 8}, 0, true), 0);
  for (int i = 0; i < 5; ++i) {
    CImageObject& image = images[i];
    CImageObject rgba;
    ASSERT_EQ(image.Make32BitCopy(rgba), 0) << i;
    const uint8_t* p = rgba.GetPixels();
    // Every pixel's fourth byte must be 255.
    for (size_t k = 0; k < size_t{rgba.GetWidth()} * rgba.GetHeight(); ++k) ASSERT_EQ(p[4 * k + 3], 255) << i;
    // Only 8-bit images go on to the GIF check.
    if (image.GetBitsPerPixel() != 8) continue;
    EXPECT_EQ(image.FindTransparentCandidate(), -1) << i;
    const std::string gif = dir.file("image" + std::to_string(i) + ".gif");
    ASSERT_EQ(image.Save(gif, CImageObject::kGif), 0) << i;
    CImageObject loaded;
    ASSERT_EQ(loaded.Load(gif), 0) << i;
    EXPECT_EQ(loaded.GetTransparentIndex(), -1) << i;
  }
}

TEST(ImageFile, GuessUsesContentFirstThenExtension) {
  TempDir dir;
  CImageObject png;
  pvl::test::MakeRgb(png, 8, 8);
  std::string pngPath = dir.file("real.png");
  ASSERT_EQ(png.Save(pngPath, CImageObject::kPng), 0);
  std::string pngBytes = pvl::test::ReadFileBytes(pngPath);
  const std::string junk = "this is not an image at all, just some text bytes";
  // Content decides when it is recognised; otherwise the extension does, without regard to case,
  // and a name whose last extension is unknown gives kNone.
  struct Case { const char* name; std::string bytes; int32_t expected; } cases[] = {
      {"photo.JPG", pngBytes, CImageObject::kPng},  // content wins
      {"scan.tif", junk, CImageObject::kTif},       // unknown content: extension
      {"scan.TIFF", junk, CImageObject::kTif},
      {"pic.jpeg", junk, CImageObject::kJpg},
      {"pic.wbm", junk, CImageObject::kWBmp},
      {"doc.pdf", junk, CImageObject::kPdf},
      {"doc.ps", junk, CImageObject::kPs},
      {"noextension", junk, CImageObject::kNone},
      {"archive.tar.gz", junk, CImageObject::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(CImageObject::GuessFileType(dir.write(c.name, c.bytes)), c.expected) << c.name;
  // A missing file gives kNone despite its png extension: the extension is not consulted when the
  // file cannot be read, unlike the junk files above.
  EXPECT_EQ(CImageObject::GuessFileType(dir.file("missing.png")), CImageObject::kNone);
  // The only dot lies in a directory name, so there is no extension.
  EXPECT_EQ(CImageObject::FormatFromExtension("a.b/c"), CImageObject::kNone);
  EXPECT_EQ(CImageObject::FormatFromExtension("x.EMF"), CImageObject::kEmf);
}

TEST(ImageFile, DepthRefinementsOfTheGuess) {
  TempDir dir;
  CImageObject rgb, indexed, onebit, rgba;
  pvl::test::MakeRgb(rgb, 16, 16);
  pvl::test::MakeIndexed(indexed, 16, 16, 100);
  pvl::test::MakeOneBit(onebit, 16, 16);
  pvl::test::MakeRgba(rgba, 16, 16);
  struct Case { CImageObject* image; int32_t save; int32_t guess; } cases[] = {
      {&onebit, CImageObject::kBmp1, CImageObject::kBmp1}, {&indexed, CImageObject::kBmp8, CImageObject::kBmp8},
      {&rgb, CImageObject::kBmp, CImageObject::kBmp},      {&rgba, CImageObject::kPng32, CImageObject::kPng32},
      {&onebit, CImageObject::kPng1, CImageObject::kPng1}, {&rgb, CImageObject::kTif, CImageObject::kTif},
      {&rgba, CImageObject::kTif32, CImageObject::kTif32}, {&onebit, CImageObject::kTif1, CImageObject::kTif1},
      {&indexed, CImageObject::kTga8, CImageObject::kTga8}, {&rgba, CImageObject::kTga32, CImageObject::kTga32},
      {&indexed, CImageObject::kPsd8, CImageObject::kPsd8}, {&indexed, CImageObject::kPcx8, CImageObject::kPcx8},
  };
  for (const auto& c : cases) {
    // Every case saves to the same extensionless name, so the guess rests on content alone.
    std::string path = dir.file("refine");
    ASSERT_EQ(c.image->Save(path, c.save), 0);
    EXPECT_EQ(CImageObject::GuessFileType(path), c.guess) << CImageObject::GetFormatName(c.save);
  }
}

TEST(ImageFile, PhotoCdBaseImage) {
  TempDir dir;
  // Pixel data begins at 0x30000; the 768 x 512 base image takes 1.5 bytes per pixel, 589,824
  // bytes. Each of the 256 row pairs takes 768 x 3 bytes: two rows of 768 bytes, then two blocks
  // of 384.
  std::string bytes(0x30000 + 768 * 512 * 3 / 2, '\0');
  // The marker at offset 2048 is what the guess recognises.
  bytes.replace(2048, 7, "PCD_IPI");
  for (size_t pair = 0; pair < 256; ++pair) {
    size_t at = 0x30000 + pair * 768 * 3;
    std::fill_n(bytes.begin() + at, 768 * 2, char(100));
    std::fill_n(bytes.begin() + at + 768 * 2, 384, char(156));
    std::fill_n(bytes.begin() + at + 768 * 2 + 384, 384, char(137));
  }
  std::string path = dir.write("photo.pcd", bytes);
  EXPECT_EQ(CImageObject::GuessFileType(path), CImageObject::kPcd);
  CImageObject image;
  ASSERT_EQ(image.Load(path), 0);
  EXPECT_EQ(image.GetWidth(), 768u);
  EXPECT_EQ(image.GetHeight(), 512u);
  EXPECT_EQ(ColourAt(image, 400, 300), (pvl::test::Rgba{135, 135, 135, 255}));
  // A pack cut short is refused.
  bytes.resize(bytes.size() - 1000);
  EXPECT_NE(image.Load(dir.write("short.pcd", bytes)), 0);
  EXPECT_FALSE(image.IsValid());
}

TEST(ImageFile, LoadFailures) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 4, 4);
  // An empty path returns 2 and discards the image the object held.
  EXPECT_EQ(image.Load(""), 2);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.Load(dir.write("text", "hello")), 5);
  EXPECT_EQ(image.Load(dir.file("missing.jpg")), 5);  // nothing to guess from
  // With the format given, the open is attempted and its failure returns 2.
  EXPECT_EQ(image.Load(dir.file("missing.jpg"), CImageObject::kJpg), 2);
  EXPECT_TRUE(image.GetFileName().empty());  // not set when the open failed
  // A damaged file names the format's error, the file name is set.
  std::string broken = dir.write("broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  EXPECT_EQ(image.Load(broken), 15);
  EXPECT_EQ(image.GetFileName(), broken);
  // No reader: success, but no image.
  EXPECT_EQ(image.Load(dir.write("page.eps", "%!PS-Adobe-3.0 EPSF-3.0\n")), 0);
  EXPECT_FALSE(image.IsValid());
}

TEST(ImageFile, ResolutionsReadFromFiles) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 8, 8);
  // res and unit are set before saving; fileRes and fileUnit are the values the file is expected
  // to hold, writerRes the resolution reported after loading. The case comments give 2 as per inch
  // and 3 as per centimetre. For PNG, 72 per inch is 72 / 0.0254 = 2834.6 per metre, stored as
  // 2834, which reads back as 28 per centimetre.
  struct Case { int32_t code; double res; int32_t unit; uint32_t fileRes; int32_t fileUnit; double writerRes; } cases[] = {
      {CImageObject::kJpg, 72, 2, 72, 2, 72},      // JFIF dots per inch
      {CImageObject::kJpg, 300, 1, 300, 2, 300},   // the resolution options: dots per inch
      {CImageObject::kJpg, 1, 1, 1, 1, 1},         // square pixels only, no resolution
      {CImageObject::kJpg, 40, 3, 40, 3, 40},      // JFIF dots per cm
      {CImageObject::kPng, 72, 2, 28, 3, 28},      // 2834 per metre
      {CImageObject::kPng, 28, 3, 28, 3, 28},      // 2800 per metre
      {CImageObject::kBmp, 72, 2, 28, 3, 28},
      {CImageObject::kTif, 200, 2, 200, 2, 200},
      {CImageObject::kTif, 80, 3, 80, 3, 80},
      {CImageObject::kGif, 72, 2, 300, 1, 300},    // no resolution in GIF
      {CImageObject::kTga, 72, 2, 300, 1, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CImageObject::GetFormatName(c.code)) + " " + std::to_string(c.res));
    image.SetResolution(c.res, c.res, c.unit);
    std::string path = dir.file("res");
    ASSERT_EQ(image.Save(path, c.code), 0);
    CImageObject loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(loaded.GetFileXResolution(), c.fileRes);
    EXPECT_EQ(loaded.GetFileYResolution(), c.fileRes);
    EXPECT_EQ(loaded.GetFileResolutionUnit(), c.fileUnit);
    // After loading, the working resolution and unit follow the file's values.
    EXPECT_EQ(loaded.GetXResolution(), c.writerRes);
    EXPECT_EQ(loaded.GetResolutionUnit(), c.fileUnit);
  }
}

TEST(ImageFile, SaveNeverLeavesABrokenOrEmptyTarget) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 8, 8);
  std::string target = dir.file("keep.png");
  ASSERT_EQ(image.Save(target, CImageObject::kPng), 0);
  std::string before = pvl::test::ReadFileBytes(target);

  CImageObject empty;
  // An empty image, an unknown extension and a format with no writer each return 5, and the last
  // two create no file.
  EXPECT_EQ(empty.Save(target, CImageObject::kPng), 5);
  EXPECT_EQ(image.Save(dir.file("name.xyz")), 5);
  EXPECT_FALSE(std::filesystem::exists(dir.file("name.xyz")));
  EXPECT_EQ(image.Save(dir.file("page.eps"), CImageObject::kEps), 5);
  EXPECT_FALSE(std::filesystem::exists(dir.file("page.eps")));

  // A writer that fails after the destination was opened leaves the old file.
  CImageObject huge;
  // The WMF writer is expected to fail on this 40000 x 1 image, after the destination was opened.
  ASSERT_EQ(huge.Allocate(40000, 1, 24), 0);
  EXPECT_NE(huge.Save(target, CImageObject::kWmf), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(target), before);
  // No work files are left beside it.
  size_t files = 0;
  // Only keep.png may remain: no file for the refused saves and no work file from the failed WMF
  // save.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A folder that does not exist gives 2.
  EXPECT_EQ(image.Save(dir.file("no/such/folder/x.png")), 2);
}

TEST(ImageFile, PngPaletteDepthAndTransparency) {
  TempDir dir;
  CImageObject small, large;
  pvl::test::MakeIndexed(small, 20, 10, 8);
  pvl::test::MakeIndexed(large, 20, 10, 200);
  std::string a = dir.file("small.png"), b = dir.file("large.png");
  ASSERT_EQ(small.Save(a, CImageObject::kPng8), 0);
  ASSERT_EQ(large.Save(b, CImageObject::kPng8), 0);
  // Byte 24 of a PNG is the IHDR bit depth: 8 bytes of signature, 8 of chunk length and type, 4 of
  // width and 4 of height come first.
  auto bitDepth = [](const std::string& path) { return static_cast<uint8_t>(pvl::test::ReadFileBytes(path)[24]); };
  // Eight colours fit in 4 bits; 200 need 8.
  EXPECT_EQ(bitDepth(a), 4);
  EXPECT_EQ(bitDepth(b), 8);
  // An entry whose fourth byte is not 255 becomes a tRNS entry.
  small.GetPalette()[3].fourth = 0;
  ASSERT_EQ(small.Save(a, CImageObject::kPng8), 0);
  EXPECT_NE(pvl::test::ReadFileBytes(a).find("tRNS"), std::string::npos);
  CImageObject loaded;
  ASSERT_EQ(loaded.Load(a), 0);
  EXPECT_EQ(loaded.GetPalette()[3].fourth, 0);
  // The entry made non-opaque is the one chosen as the transparent candidate.
  EXPECT_EQ(loaded.FindTransparentCandidate(), 3);
}

TEST(ImageFile, GifTransparentIndexZeroIsMovedToOne) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeIndexed(image, 10, 10, 4);
  image.GetPalette()[0].fourth = 0;  // the most used non-opaque entry
  auto before = ColourAt(image, 0, 0);
  std::string path = dir.file("t.gif");
  ASSERT_EQ(image.Save(path, CImageObject::kGif), 0);
  CImageObject loaded;
  ASSERT_EQ(loaded.Load(path), 0);
  // Transparent index 0 is written as 1: the palette keeps 4 entries, and pixel (0, 0), index 0
  // before, now reads index 1 with its old colour.
  EXPECT_EQ(loaded.GetTransparentIndex(), 1);
  EXPECT_EQ(loaded.GetPaletteSize(), 4u);
  EXPECT_EQ(ColourAt(loaded, 0, 0), before);
  EXPECT_EQ(loaded.GetPixels()[0], 1);
  // GIF stores no resolution; the loaded file reports 300.
  EXPECT_EQ(loaded.GetFileXResolution(), 300u);
}

TEST(ImageFile, ThirtyTwoBitsSavedAsTwentyFour) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgba(image, 9, 5);
  std::string path = dir.file("rgba.bmp");
  ASSERT_EQ(image.Save(path, CImageObject::kBmp), 0);
  CImageObject loaded;
  ASSERT_EQ(loaded.Load(path), 0);
  EXPECT_EQ(loaded.GetBitsPerPixel(), 24u);
  EXPECT_EQ(MaxDifference(image, loaded), 0);
  // 14 + 40 bytes of headers, then 5 rows of 28 bytes: 54 + 140 = 194.
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 28u * 5u);  // rows padded from 27 bytes
}

TEST(ImageFile, OneBitWritersThresholdPhotos) {
  TempDir dir;
  CImageObject image;
  ASSERT_EQ(image.Allocate(2, 1, 24), 0);
  uint8_t* p = image.GetPixels();
  p[0] = p[1] = p[2] = 127;  // within 128 of white: white
  p[3] = p[4] = p[5] = 126;  // dark
  // All four 1-bit writers, WBMP among them, share the same threshold.
  for (int32_t code : {CImageObject::kTif1, CImageObject::kPng1, CImageObject::kBmp1, CImageObject::kWBmp}) {
    std::string path = dir.file("bw");
    ASSERT_EQ(image.Save(path, code), 0);
    CImageObject loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(ColourAt(loaded, 0, 0), (pvl::test::Rgba{255, 255, 255, 255})) << code;
    EXPECT_EQ(ColourAt(loaded, 1, 0), (pvl::test::Rgba{0, 0, 0, 255})) << code;
  }
}

TEST(ImageFile, TiffPagesCompressionAndPageCount) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 16, 16);
  std::string jpg = dir.file("a.jpg");
  ASSERT_EQ(image.Save(jpg, CImageObject::kJpg), 0);
  // A JPEG counts as no TIFF pages.
  EXPECT_EQ(CImageObject::GetTIFFPageCountOfFile(jpg), 0);
  std::string tif = dir.file("a.tif");
  ASSERT_EQ(image.Save(tif, CImageObject::kTif), 0);
  EXPECT_EQ(CImageObject::GetTIFFPageCountOfFile(tif), 1);
  CImageObject loaded;
  ASSERT_EQ(loaded.Load(tif), 0);
  EXPECT_EQ(loaded.GetTIFFCompression(), 1);
  // Pages count from 0, so a one-page file has no page 3 and returns 20.
  EXPECT_EQ(loaded.Load(tif, CImageObject::kTif, 3), 20);  // no such page
}

}  // namespace

namespace {

// TIFF pages whose resolutions differ by more than a quarter are stretched
// to square pixels; closer ones are left alone.
TEST(ImageFile, TiffAspectCorrection) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 40, 20);
  // Cases with the expected height after loading 40 x 20. 204 x 98 differs by 2.08 times, so the
  // height grows to 20 x 204 / 98 = 41.6, giving 41; 204 x 196 and 300 x 250 (1.2) are left at 20;
  // 98 x 204 shrinks it to 9.6, giving 9. Both stretched heights round down.
  struct Case { double x, y; uint32_t height; } cases[] = {{204, 98, 41}, {204, 196, 20}, {300, 250, 20}, {98, 204, 9}};
  for (const auto& c : cases) {
    image.SetResolution(c.x, c.y, 2);
    std::string path = dir.file("fax.tif");
    ASSERT_EQ(image.Save(path, CImageObject::kTif), 0);
    CImageObject loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    EXPECT_EQ(loaded.GetWidth(), 40u);
    EXPECT_EQ(loaded.GetHeight(), c.height) << c.x << "x" << c.y;
    // The file's resolutions are reported as stored, though the pixels were stretched.
    EXPECT_EQ(loaded.GetFileXResolution(), static_cast<uint32_t>(c.x));
    EXPECT_EQ(loaded.GetFileYResolution(), static_cast<uint32_t>(c.y));
    EXPECT_EQ(loaded.GetFormat(), CImageObject::kTif);
  }
}

}  // namespace

namespace {

// The reduced-scale read is reached only through the maximum read size,
// which nothing in the system sets; a test image sets it.
class ScaledReadImage : public CImageObject {
 public:
  // Sets the protected limits of the base object that the loader reads.
  void SetMaximumReadSize(int32_t width, int32_t height) {
    m_maxReadWidth = width;
    m_maxReadHeight = height;
  }
};

TEST(ImageFile, JpegReadAtReducedScale) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 160, 80);
  std::string path = dir.file("big.jpg");
  ASSERT_EQ(image.Save(path, CImageObject::kJpg), 0);
  // The expected widths halve 160 only while the half is still wider than the width limit, down to
  // one eighth: 79 gives 80, 39 gives 40, 19 and even a 1 x 1 limit give 20, while 100 leaves 160.
  struct Case { int32_t mw, mh; uint32_t width; } cases[] = {
      {0, 0, 160}, {100, 100, 160}, {79, 100, 80}, {39, 100, 40}, {19, 100, 20}, {1, 1, 20}};
  for (const auto& c : cases) {
    ScaledReadImage scaled;
    scaled.SetMaximumReadSize(c.mw, c.mh);
    ASSERT_EQ(scaled.Load(path), 0);
    EXPECT_EQ(scaled.GetWidth(), c.width) << c.mw;
    EXPECT_EQ(scaled.GetHeight(), c.width / 2) << c.mw;
  }
  // The scale is reset afterwards.
  CImageObject full;
  ASSERT_EQ(full.Load(path), 0);
  EXPECT_EQ(full.GetWidth(), 160u);
}

TEST(ImageFile, TiffPagesOfAMultiPageFile) {
  TempDir dir;
  CImageObject first, second;
  pvl::test::MakeRgb(first, 20, 10);
  pvl::test::MakeIndexed(second, 30, 15, 50);
  std::string a = dir.file("a.tif"), b = dir.file("b.tif"), both = dir.file("both.tif");
  ASSERT_EQ(first.Save(a, CImageObject::kTif), 0);
  ASSERT_EQ(second.Save(b, CImageObject::kTif8), 0);
  // The tiffcp tool joins the two single-page files into one two-page TIFF and must be on the
  // path.
  ASSERT_EQ(std::system(("tiffcp '" + a + "' '" + b + "' '" + both + "'").c_str()), 0);
  EXPECT_EQ(CImageObject::GetTIFFPageCountOfFile(both), 2);
  CImageObject page;
  // Page 1 is the second page, the indexed one, asked for as kTif8.
  ASSERT_EQ(page.Load(both, CImageObject::kTif8, 1), 0);
  EXPECT_EQ(page.GetTIFFPage(), 1);
  EXPECT_EQ(page.GetWidth(), 30u);
  EXPECT_EQ(MaxDifference(page, second), 0);
  // Page 0 is read into the same object after page 1.
  ASSERT_EQ(page.Load(both, CImageObject::kTif, 0), 0);
  EXPECT_EQ(MaxDifference(page, first), 0);
}

}  // namespace
