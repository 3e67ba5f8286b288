/*
 * Covers CImageObject's static and file-level services: error texts, size and depth read from file
 * headers, choosing a depth-specific save format, palette maintenance, lossless JPEG turning and
 * cropping, EXIF orientation rewriting, keeping JPEG markers across a load and save, and reading
 * IPTC records. Files are written into a TempDir and read back, so each check depends on real
 * codec output. The LosslessJpeg fixture saves one 64 x 48 JPEG and decodes it once. Its tests
 * compare against that decoded image, because the first JPEG save already loses detail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"
#include "tests/image/image_test_images.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::MaxDifference;
using pvl::test::TempDir;

TEST(ImageServices, ErrorTexts) {
  // Codes with a text return it, and unknown codes such as 8 and 33 fall back to "Error #n!".
  EXPECT_EQ(CImageObject::GetImagingErrorText(0), "no err");
  EXPECT_EQ(CImageObject::GetImagingErrorText(20), "invalid TIFF file");
  EXPECT_EQ(CImageObject::GetImagingErrorText(29), "a call to BitBlt failed.");
  EXPECT_EQ(CImageObject::GetImagingErrorText(8), "Error #8!");
  EXPECT_EQ(CImageObject::GetImagingErrorText(33), "Error #33!");
  // One-bit rows round up to whole bytes, so 10 and 16 pixels both need 2.
  EXPECT_EQ(CImageObject::GetOneBitRowBytes(10), 2u);
  EXPECT_EQ(CImageObject::GetOneBitRowBytes(16), 2u);
}

TEST(ImageServices, FileInfoFromHeadersOnly) {
  TempDir dir;
  CImageObject rgb, indexed, onebit;
  pvl::test::MakeRgb(rgb, 30, 20);
  pvl::test::MakeIndexed(indexed, 30, 20, 8);
  pvl::test::MakeOneBit(onebit, 30, 20);
  // A grey PNG of 8 bits written with the kit's writer directly.
  std::vector<uint8_t> grey(30 * 20, 77);
  pvl::imaging::DestPtr dest = IS40_OpenFileDest(dir.file("grey.png"));
  // Written with the kit's PNG writer rather than Save; CloseDest with true must succeed before
  // the header is read.
  ASSERT_EQ(IS40_WritePNG(*dest, grey.data(), 30, 20, 8, 30, 0, nullptr, kPngGrey, 0, {}, 0), 0);
  ASSERT_EQ(IS40_CloseDest(dest, true), 0);
  struct Case { CImageObject* image; int32_t code; const char* name; uint32_t bits; int32_t w; } cases[] = {
      {&indexed, CImageObject::kPng8, "pal4.png", 8, 30},  {&rgb, CImageObject::kJpg, "a.jpg", 24, 30},
      {&indexed, CImageObject::kBmp8, "a.bmp", 8, 30},     {&onebit, CImageObject::kWBmp, "a.wbmp", 1, 30},
      {&rgb, CImageObject::kWmf, "a.wmf", 24, 100},        {&rgb, CImageObject::kPng32, "a.png", 32, 30},
      {&indexed, CImageObject::kPsd8, "a.psd", 8, 30},     {&onebit, CImageObject::kPng1, "b.png", 1, 30},
  };
  for (const auto& c : cases) {
    std::string path = dir.file(c.name);
    ASSERT_EQ(c.image->Save(path, c.code), 0);
    CImageObject::Size size;
    uint32_t bits = 0;
    // Only the header is read, so the depth and width must match what each format stores. The WMF
    // case is expected at width 100, and the 24-bit image saved as kPng32 is reported as 32 bits.
    ASSERT_EQ(CImageObject::GetImageFileInfo(path, size, bits), 0) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(size.cx, c.w) << c.name;
  }
  CImageObject::Size size;
  uint32_t bits = 0;
  ASSERT_EQ(CImageObject::GetImageFileInfo(dir.file("grey.png"), size, bits), 0);
  // An 8-bit grey PNG is reported as 24 bits.
  EXPECT_EQ(bits, 24u);
  // A missing file gives 2 and a text file gives 17.
  EXPECT_EQ(CImageObject::GetImageFileInfo(dir.file("missing.png"), size, bits), 2);
  EXPECT_EQ(CImageObject::GetImageFileInfo(dir.write("x.txt", "plain text"), size, bits), 17);
}

TEST(ImageServices, SaveFormatForDepth) {
  CImageObject one, eight, rgb, rgba;
  pvl::test::MakeOneBit(one, 4, 4);
  pvl::test::MakeIndexed(eight, 4, 4, 4);
  pvl::test::MakeRgb(rgb, 4, 4);
  pvl::test::MakeRgba(rgba, 4, 4);
  struct Case { CImageObject* image; int32_t code; int32_t expected; } cases[] = {
      {&one, CImageObject::kBmp, CImageObject::kBmp1},    {&eight, CImageObject::kBmp, CImageObject::kBmp8},
      {&rgb, CImageObject::kBmp8, CImageObject::kBmp8},   {&one, CImageObject::kPcx, CImageObject::kPcx8},
      {&one, CImageObject::kPsd, CImageObject::kPsd8},    {&rgba, CImageObject::kPng, CImageObject::kPng32},
      {&one, CImageObject::kPng, CImageObject::kPng1},    {&eight, CImageObject::kTif, CImageObject::kTif8},
      {&rgba, CImageObject::kTif, CImageObject::kTif32},  {&one, CImageObject::kTga, CImageObject::kTga8},
      {&rgba, CImageObject::kTga, CImageObject::kTga32},  {&rgb, CImageObject::kGif, CImageObject::kGif},
      {&rgb, CImageObject::kJpg, 0},                      {&rgb, CImageObject::kPdf, 0},
  };
  // A generic code is narrowed to the variant for the image's depth, and a 1-bit image goes to the
  // 8-bit variant of PCX, PSD and TGA. A depth-specific code given for another depth is kept, GIF
  // keeps its own code, and JPG and PDF give 0.
  for (const auto& c : cases) EXPECT_EQ(c.image->GetSaveFormatForDepth(c.code), c.expected) << c.code;
}

TEST(ImageServices, PaletteServices) {
  CImageObject image;
  pvl::test::MakeIndexed(image, 5, 4, 3);  // indices 0, 1, 2
  EXPECT_EQ(image.FindTransparentCandidate(), -1);  // all entries opaque
  EXPECT_EQ(image.GetHighestUsedIndex(), 2);
  // Lowering the fourth byte of entries 2 and 1 makes both of them candidates.
  image.GetPalette()[2].fourth = 0;
  image.GetPalette()[1].fourth = 10;
  EXPECT_EQ(image.FindTransparentCandidate(), 1);  // used as often as 2: the lowest index
  auto colour0 = pvl::test::ColourAt(image, 0, 0);
  // Swapping entries 0 and 2 rewrites the pixels too, so pixel 0 now holds index 2 but still shows
  // its old colour.
  EXPECT_EQ(image.SwapPaletteEntries(0, 2), 0);
  EXPECT_EQ(image.GetPixels()[0], 2);
  EXPECT_EQ(pvl::test::ColourAt(image, 0, 0), colour0);
  // Index 3 is beyond the palette size of 3 and is refused with 5.
  EXPECT_EQ(image.SwapPaletteEntries(0, 3), 5);  // beyond the palette size
  CImageObject rgb;
  pvl::test::MakeRgb(rgb, 8, 8);
  // A 24-bit image has no palette: the swap gives 5 and both lookups give -1, yet
  // GetRepresentativePalette succeeds. Only the empty image is refused.
  EXPECT_EQ(rgb.SwapPaletteEntries(0, 1), 5);
  EXPECT_EQ(rgb.FindTransparentCandidate(), -1);
  EXPECT_EQ(rgb.GetHighestUsedIndex(), -1);
  CImageObject::PaletteEntry palette[256];
  EXPECT_EQ(rgb.GetRepresentativePalette(palette), 0);
  CImageObject empty;
  EXPECT_EQ(empty.GetRepresentativePalette(palette), 5);
}

// Fixture holding a 64 x 48 image, a multiple of 16 both ways, saved once as source.jpg and
// decoded into decoded_ for later comparisons.
class LosslessJpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    pvl::test::MakeRgb(image_, 64, 48);
    source_ = dir_.file("source.jpg");
    ASSERT_EQ(image_.Save(source_, CImageObject::kJpg), 0);
    ASSERT_EQ(decoded_.Load(source_), 0);
  }
  TempDir dir_;
  CImageObject image_, decoded_;
  std::string source_;
};

TEST_F(LosslessJpeg, TurnsWithoutRecompressing) {
  std::string target = dir_.file("turned.jpg");
  // An angle of 45 is refused with 5, and no output file is created.
  EXPECT_EQ(CImageObject::LosslessJPEGTransform(source_, target, 45), 5);
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_EQ(CImageObject::LosslessJPEGTransform(source_, target, 90), 0);
  CImageObject turned, expected;
  ASSERT_EQ(turned.Load(target), 0);
  EXPECT_EQ(turned.GetWidth(), 48u);
  EXPECT_EQ(turned.GetHeight(), 64u);
  ASSERT_EQ(expected.CopyFrom(decoded_), 0);
  ASSERT_EQ(expected.Rotate90(90), 0);
  // The losslessly turned file is compared with a pixel turn of the decoded source, allowing up to
  // 2 levels of difference.
  EXPECT_LE(MaxDifference(turned, expected), 2);
  // Turning back four times gives the same coefficients.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(CImageObject::LosslessJPEGTransform(target, target, 90), 0);
  CImageObject back;
  ASSERT_EQ(back.Load(target), 0);
  // After four quarter turns in all, the decode matches exactly, so no turn re-quantised the data.
  EXPECT_EQ(MaxDifference(back, decoded_), 0);
  // A missing source gives 2.
  EXPECT_EQ(CImageObject::LosslessJPEGTransform(dir_.file("missing.jpg"), target, 90), 2);
}

TEST_F(LosslessJpeg, CanTransformAndCropAlignment) {
  CImageObject odd;
  pvl::test::MakeRgb(odd, 40, 30);
  std::string oddPath = dir_.file("odd.jpg");
  ASSERT_EQ(odd.Save(oddPath, CImageObject::kJpg), 0);
  // The 64 x 48 image divides into whole 16 x 16 MCUs, so it reports 1 for a 90 turn. The 40 x 30
  // image does not, so it reports 0, while -1 reports 1 for both. An angle of 45 gives 5, and a
  // missing file reports 0.
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(source_, 90), 1);
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(source_, -1), 1);
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(oddPath, 90), 0);
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(oddPath, -1), 1);
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(oddPath, 45), 5);
  EXPECT_EQ(CImageObject::CanTransformJPEGLosslessly(dir_.file("none.jpg"), 90), 0);
  // Our writer subsamples chroma 2x2: MCUs of 16 x 16.
  EXPECT_EQ(CImageObject::IsJPEGCropAligned(source_, 16, 32, 64, 48), 1);
  // x = 8 is not a multiple of 16, so the crop is not aligned; a missing file gives 2.
  EXPECT_EQ(CImageObject::IsJPEGCropAligned(source_, 8, 0, 64, 48), 0);
  EXPECT_EQ(CImageObject::IsJPEGCropAligned(dir_.file("none.jpg"), 0, 0, 16, 16), 2);

  std::string cropped = dir_.file("cropped.jpg");
  // The rectangle is left, top, right, bottom with the right and bottom edges excluded, giving 48
  // - 16 = 32 by 40 - 16 = 24.
  ASSERT_EQ(CImageObject::LosslessJPEGCrop(source_, cropped, {16, 16, 48, 40}), 0);
  CImageObject crop;
  ASSERT_EQ(crop.Load(cropped), 0);
  EXPECT_EQ(crop.GetWidth(), 32u);
  EXPECT_EQ(crop.GetHeight(), 24u);
  // Pixel (5, 5) of the crop equals (21, 21) of the source, confirming the 16-pixel offset.
  EXPECT_EQ(pvl::test::ColourAt(crop, 5, 5), pvl::test::ColourAt(decoded_, 21, 21));
}

TEST_F(LosslessJpeg, ExifOrientationIsRewrittenWithoutTouchingPixels) {
  std::string target = dir_.file("oriented.jpg");
  // Orientation 6 goes into a new EXIF block. GetEXIFTagList then returns 1 with one string
  // holding 0x0112=6.
  ASSERT_EQ(CImageObject::SetJPEGExifOrientation(source_, target, 6), 0);
  std::vector<std::string> tags;
  ASSERT_EQ(CImageObject::GetEXIFTagList(target, tags), 1);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_NE(tags[0].find("0x0112=6"), std::string::npos);
  // exiftool reads the tag separately, so the written block must be readable outside this library.
  EXPECT_EQ(pvl::test::CommandOutput("exiftool -s3 -n -Orientation '" + target + "'"), "6\n");
  CImageObject reread;
  ASSERT_EQ(reread.Load(target), 0);
  // The pixels decode exactly as before the rewrite.
  EXPECT_EQ(MaxDifference(reread, decoded_), 0);
  // Again on the file that has EXIF now: the tag is replaced, not added.
  ASSERT_EQ(CImageObject::SetJPEGExifOrientation(target, target, 3), 0);
  tags.clear();
  ASSERT_EQ(CImageObject::GetEXIFTagList(target, tags), 1);
  // The tag line ends in CR LF, and the second write leaves only the new value 3.
  EXPECT_EQ(tags[0], "0x0112=3\r\n");
  // A file without EXIF gives 0.
  EXPECT_EQ(CImageObject::GetEXIFTagList(source_, tags), 0);
  EXPECT_NE(CImageObject::SetJPEGExifOrientation(dir_.file("none.jpg"), target, 1), 0);
}

TEST_F(LosslessJpeg, MarkersTravelToTheNextWriteOnlyWhenKept) {
  std::string withExif = dir_.file("exif.jpg");
  ASSERT_EQ(CImageObject::SetJPEGExifOrientation(source_, withExif, 8), 0);
  std::string kept = dir_.file("kept.jpg"), dropped = dir_.file("dropped.jpg");
  CImageObject image;
  // Loading with the last argument true keeps the file's markers for the next Save, so kept.jpg
  // still carries EXIF; loading with false drops them.
  ASSERT_EQ(image.Load(withExif, CImageObject::kNone, 0, true), 0);
  ASSERT_EQ(image.Save(kept, CImageObject::kJpg), 0);
  ASSERT_EQ(image.Load(withExif, CImageObject::kNone, 0, false), 0);
  ASSERT_EQ(image.Save(dropped, CImageObject::kJpg), 0);
  std::vector<std::string> tags;
  EXPECT_EQ(CImageObject::GetEXIFTagList(kept, tags), 1);
  EXPECT_EQ(CImageObject::GetEXIFTagList(dropped, tags), 0);
}

TEST(ImageServices, IptcTagList) {
  TempDir dir;
  CImageObject image;
  pvl::test::MakeRgb(image, 16, 16);
  std::string plain = dir.file("plain.jpg");
  ASSERT_EQ(image.Save(plain, CImageObject::kJpg), 0);
  std::string bytes = pvl::test::ReadFileBytes(plain);
  // Two IPTC records, which the reader reports under the keys 2:5 and 2:25, each followed by its
  // text.
  std::string iptc = std::string("\x1c\x02\x05\x00\x05", 5) + "Title" + std::string("\x1c\x02\x19\x00\x03", 5) + "cat";
  // An image resource wraps the records, with their length in the last of its four size bytes.
  std::string resource = std::string("8BIM\x04\x04\0\0", 8) + std::string("\0\0\0", 3) + char(iptc.size()) + iptc;
  // The resource data is padded to an even length.
  if (resource.size() & 1) resource += '\0';
  std::string payload = std::string("Photoshop 3.0\0", 14) + resource;
  // The segment length counts its own two length bytes, hence + 2, and is written high byte first.
  size_t length = payload.size() + 2;
  std::string segment = std::string("\xFF\xED", 2) + char(length >> 8) + char(length & 0xFF) + payload;
  // The new segment goes right after the first two bytes of the saved JPEG, ahead of its other
  // segments.
  std::string path = dir.write("iptc.jpg", bytes.substr(0, 2) + segment + bytes.substr(2));
  std::vector<std::string> tags;
  ASSERT_EQ(CImageObject::GetIPTCTagList(path, tags), 1);
  // Each record becomes record:dataset=text ended by CR LF, and all records come back in one
  // string; a plain JPEG gives 0.
  EXPECT_EQ(tags[0], "2:5=Title\r\n2:25=cat\r\n");
  EXPECT_EQ(CImageObject::GetIPTCTagList(plain, tags), 0);
}

}  // namespace
