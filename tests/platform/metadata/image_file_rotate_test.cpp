#include <gtest/gtest.h>
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::Exiftool;
using pvl::test::ReadFileBytes;

void Tag(const std::string& path, const std::string& args) {
  pvl::test::CommandOutput("exiftool -q -overwrite_original " + args + " '" + path + "'");
}

std::string Rotated(const std::string& from, const std::string& to, int32_t op, std::u16string* note = nullptr) {
  std::u16string slot;
  if (cRotateImageFileEx(from.c_str(), to.c_str(), op, 0, 0, 0, note ? note : &slot) != 1) return {};
  return ReadFileBytes(to);
}

// Four quarter turns, or two flips, give back the very same compressed data:
// nothing was decoded and encoded again.
TEST(RotateImageFile, JpegTurnsAreLossless) {
  pvl::test::TempDir dir;
  const std::string original = dir.file("a.jpg"), work = dir.file("b.jpg");
  pvl::test::WriteJpeg(original, 32, 16);  // whole 16 x 16 blocks
  const std::string scan = pvl::test::JpegScanData(ReadFileBytes(original));
  std::filesystem::copy_file(original, work);
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(Rotated(work, work, PVL_TURN_CLOCKWISE).empty());
  EXPECT_EQ(pvl::test::JpegScanData(ReadFileBytes(work)), scan);
  for (int32_t op : {PVL_TURN_COUNTERCLOCKWISE, PVL_TURN_CLOCKWISE, PVL_FLIP_VERTICAL, PVL_FLIP_VERTICAL,
                     PVL_FLIP_HORIZONTAL, PVL_FLIP_HORIZONTAL})
    ASSERT_FALSE(Rotated(work, work, op).empty());
  EXPECT_EQ(pvl::test::JpegScanData(ReadFileBytes(work)), scan);
  // One turn changes the data and the size.
  const std::string turned = dir.file("c.jpg");
  ASSERT_FALSE(Rotated(original, turned, PVL_TURN_COUNTERCLOCKWISE).empty());
  EXPECT_NE(pvl::test::JpegScanData(ReadFileBytes(turned)), scan);
  auto tags = pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + turned + "'");
  EXPECT_EQ(tags, "16\n32\n");
}

TEST(RotateImageFile, JpegKeepsMetadataWithNormalOrientation) {
  pvl::test::TempDir dir;
  const std::string source = dir.file("a.jpg"), target = dir.file("b.jpg"), thumb = dir.file("thumb.jpg");
  pvl::test::WriteJpeg(source, 32, 16);
  pvl::test::WriteJpeg(thumb, 16, 8);
  Tag(source, "-Orientation#=6 -Artist=Me -ExifImageWidth=32 -ExifImageHeight=16 -IPTC:Keywords=k "
              "-XMP-tiff:Orientation#=6 '-ThumbnailImage<=" + thumb + "'");
  ASSERT_FALSE(Rotated(source, target, PVL_TURN_CLOCKWISE).empty());
  auto tags = Exiftool(target);
  EXPECT_EQ(tags["IFD0:Orientation"], "1");
  EXPECT_EQ(tags["XMP-tiff:Orientation"], "1");
  EXPECT_EQ(tags["IFD0:Artist"], "Me");
  EXPECT_EQ(tags["ExifIFD:ExifImageWidth"], "16");
  EXPECT_EQ(tags["ExifIFD:ExifImageHeight"], "32");
  EXPECT_EQ(tags["IPTC:Keywords"], "k");
  EXPECT_EQ(Exiftool(source)["IFD0:Orientation"], "6");  // the source is untouched
  // The thumbnail turned with the picture.
  const std::string turnedThumb = dir.file("turned-thumb.jpg");
  pvl::test::CommandOutput("exiftool -b -ThumbnailImage '" + target + "' > '" + turnedThumb + "'");
  EXPECT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + turnedThumb + "'"), "8\n16\n");
  // Merging the source's metadata into the turned file, as callers do after
  // a turn, keeps the turned file's own thumbnail.
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(source.c_str(), 0, 0, &exif, &iptc), 1);
  ASSERT_EQ(cEXIF_PutOrientation(exif, 1), 1);
  ASSERT_EQ(cMergeMetadata(source.c_str(), target.c_str(), exif, iptc, nullptr), 1);
  cDestroyEXIF(exif);
  cDestroyIPTC(iptc);
  pvl::test::CommandOutput("exiftool -b -ThumbnailImage '" + target + "' > '" + turnedThumb + "'");
  EXPECT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + turnedThumb + "'"), "8\n16\n");
  EXPECT_EQ(Exiftool(target)["ExifIFD:ExifImageWidth"], "16");
}

TEST(RotateImageFile, PartialEdgeBlocksAreTrimmedAndNoted) {
  pvl::test::TempDir dir;
  const std::string source = dir.file("a.jpg"), target = dir.file("b.jpg");
  pvl::test::WriteJpeg(source, 37, 21);
  std::u16string note;
  ASSERT_FALSE(Rotated(source, target, PVL_TURN_CLOCKWISE, &note).empty());
  EXPECT_FALSE(note.empty());
  auto size = pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + target + "'");
  EXPECT_EQ(size, "16\n37\n");  // the partial bottom row of blocks is gone
  // A mirror image left to right moves only the left and right edges; with
  // whole blocks there nothing is trimmed.
  pvl::test::WriteJpeg(source, 32, 21);
  note.clear();
  ASSERT_FALSE(Rotated(source, target, PVL_FLIP_HORIZONTAL, &note).empty());
  EXPECT_TRUE(note.empty());
  EXPECT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + target + "'"), "32\n21\n");
}

// Other formats are decoded, turned and written again in their own format.
TEST(RotateImageFile, TiffAndPngTurnPixelsAndKeepMetadata) {
  pvl::test::TempDir dir;
  const std::string tiff = dir.file("a.tif"), png = dir.file("a.png");
  pvl::test::WriteTiff(tiff, 5, 3);
  pvl::test::WritePng(png, 5, 3);
  Tag(tiff, "-Artist=Me -Orientation#=8");
  Tag(png, "-Artist=Me -Orientation#=8");
  const auto rgb = pvl::test::TestPixels(5, 3);
  // Clockwise: the new row y, column x comes from the old row 2 - x, column y.
  std::vector<uint8_t> expected;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* p = &rgb[((2 - x) * 5 + y) * 3];
      expected.insert(expected.end(), p, p + 3);
    }
  const std::string turnedTiff = dir.file("b.tif");
  ASSERT_FALSE(Rotated(tiff, turnedTiff, PVL_TURN_CLOCKWISE).empty());
  EXPECT_EQ(pvl::test::ReadTiffPixels(turnedTiff), expected);
  auto tags = Exiftool(turnedTiff);
  EXPECT_EQ(tags["IFD0:Artist"], "Me");
  EXPECT_EQ(tags["IFD0:Orientation"], "1");
  EXPECT_EQ(tags["IFD0:ImageWidth"], "3");

  const std::string turnedPng = dir.file("b.png");
  ASSERT_FALSE(Rotated(png, turnedPng, PVL_TURN_CLOCKWISE).empty());
  std::string artist, orientation;
  for (auto& [k, v] : Exiftool(turnedPng)) {
    if (k.ends_with(":Artist")) artist = v;
    if (k.ends_with(":Orientation")) orientation = v;
  }
  EXPECT_EQ(artist, "Me");
  EXPECT_EQ(orientation, "1");
  EXPECT_EQ(pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight '" + turnedPng + "'"), "3\n5\n");
}

TEST(RotateImageFile, FailuresLeaveTheTargetAlone) {
  pvl::test::TempDir dir;
  const std::string source = dir.file("a.jpg");
  pvl::test::WriteJpeg(source, 16, 16);
  const std::string target = dir.write("t.jpg", "old");
  const std::string text = dir.write("x.jpg", "not an image");
  EXPECT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), 4, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), -1, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(cRotateImageFileEx(text.c_str(), target.c_str(), 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(cRotateImageFileEx(dir.file("missing.jpg").c_str(), target.c_str(), 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(ReadFileBytes(target), "old");
}

}  // namespace
