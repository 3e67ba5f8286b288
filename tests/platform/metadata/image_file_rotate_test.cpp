#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/win/debug_output.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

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
  // Only a TIFF's pages carry orientations of their own.
  EXPECT_EQ(cRotateImageFileEx(source.c_str(), target.c_str(), PVL_UPRIGHT_EACH_PAGE, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(cRotateImageFileEx(text.c_str(), target.c_str(), 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(cRotateImageFileEx(dir.file("missing.jpg").c_str(), target.c_str(), 0, 0, 0, 0, nullptr), 0);
  // A second step that is none of the operations, or that this file cannot
  // take (the first step went well, in memory): nothing is written.
  for (const PVLUprightSteps steps : {PVLUprightSteps{PVL_TURN_CLOCKWISE, 4},
                                      PVLUprightSteps{PVL_TURN_CLOCKWISE, PVL_UPRIGHT_EACH_PAGE}}) {
    EXPECT_EQ(cRotateImageFileExSteps(source.c_str(), target.c_str(), steps, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(cRotateImageFileUprightSteps(source.c_str(), target.c_str(), steps, target.c_str(), nullptr), 0);
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // nothing left behind
}

// One Photoshop resource: signature, id, empty name, size, data (padded).
std::string PhotoshopResource(uint16_t id, const std::string& data) {
  std::string r = "8BIM";
  r += {static_cast<char>(id >> 8), static_cast<char>(id & 0xFF), '\0', '\0'};
  const uint32_t size = static_cast<uint32_t>(data.size());
  for (int shift : {24, 16, 8, 0}) r += static_cast<char>(size >> shift & 0xFF);
  r += data;
  if (data.size() % 2) r += '\0';
  return r;
}

// A TIFF of `pages` 6 x 4 pages, the first with what a Photoshop TIFF
// carries beside its picture: layer data, a resource block with a
// thumbnail and a web address, XMP with a thumbnail, and a reduced copy of
// the picture as a sub-image. Page 0 has 300 x 150 dpi, the others 72.
void WritePhotoshopTiff(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  auto picture = [&](uint32_t w, uint32_t h, float xdpi, float ydpi) {
    pvl::test::SetRgbPageFields(tif, w, h);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xdpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, ydpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row(size_t{w} * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 20 + y * 60);
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
  };
  const std::string layers = "Adobe Photoshop Document Data Block";
  const std::string resources = PhotoshopResource(1036, std::string(40, 'T')) + PhotoshopResource(1035, "http://x.example/");
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
      "xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/' xmp:CreatorTool='Tests'><xmp:Thumbnails><rdf:Alt>"
      "<rdf:li rdf:parseType='Resource'><xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>AAAA</xmpGImg:image>"
      "</rdf:li></rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta>";
  toff_t subIfd = 0;
  TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
  TIFFSetField(tif, TIFFTAG_IMAGESOURCEDATA, static_cast<uint32_t>(layers.size()), layers.data());
  TIFFSetField(tif, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()), resources.data());
  TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
  picture(6, 4, 300, 150);
  ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  picture(3, 2, 300, 150);  // the sub-image
  ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  for (int page = 1; page < pages; ++page) {
    picture(6, 4, 72, 72);
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

// What a page of a TIFF says of itself.
struct PageTags {
  float xdpi = 0, ydpi = 0;
  bool layers = false, subImages = false, photoshopThumbnail = false, xmpThumbnail = false;
  std::string resources, xmp;
};

std::vector<PageTags> TiffPageTags(const std::string& path) {
  std::vector<PageTags> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    PageTags p;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xdpi);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.ydpi);
    uint32_t count = 0;
    void* data = nullptr;
    p.layers = TIFFGetField(tif, TIFFTAG_IMAGESOURCEDATA, &count, &data) != 0;
    uint16_t subCount = 0;
    toff_t* offsets = nullptr;
    p.subImages = TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &offsets) != 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &count, &data)) p.resources.assign(static_cast<char*>(data), count);
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &data)) p.xmp.assign(static_cast<char*>(data), count);
    pages.push_back(p);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// A turned TIFF's first page keeps its resolution (turned with it), as
// the later pages do; the source's data that still shows the picture
// unturned is left out, with a debug line, while the rest of its metadata
// stays. Both ways the metadata reaches the turned file are taken: carried
// with the turn, and merged from the source afterwards.
TEST(RotateImageFile, TiffKeepsResolutionAndLeavesOutUnturnedPictures) {
  pvl::test::TempDir dir;
  for (int pages : {1, 2}) {
    SCOPED_TRACE(pages);
    const std::string source = dir.file("ps" + std::to_string(pages) + ".tif"), target = dir.file("t.tif");
    WritePhotoshopTiff(source, pages);
    const std::vector<PageTags> before = TiffPageTags(source);
    ASSERT_EQ(before.size(), static_cast<size_t>(pages));
    ASSERT_TRUE(before[0].layers && before[0].subImages);
    ASSERT_NE(before[0].resources.find("8BIM\x04\x0c"), std::string::npos);

    pvl::win::DebugOutputCapture log;
    std::u16string message;
    ASSERT_EQ(cRotateImageFileUpright(source.c_str(), target.c_str(), PVL_TURN_CLOCKWISE, source.c_str(), &message), 1);
    const std::vector<PageTags> after = TiffPageTags(target);
    ASSERT_EQ(after.size(), static_cast<size_t>(pages));
    EXPECT_EQ(after[0].xdpi, 150);
    EXPECT_EQ(after[0].ydpi, 300);
    if (pages == 2) EXPECT_EQ(after[1].xdpi, 72);
    EXPECT_FALSE(after[0].layers);
    EXPECT_FALSE(after[0].subImages);
    EXPECT_EQ(after[0].resources, PhotoshopResource(1035, "http://x.example/"));
    EXPECT_EQ(after[0].xmp.find("Thumbnails"), std::string::npos);
    EXPECT_NE(after[0].xmp.find("CreatorTool"), std::string::npos);
    std::string lines;
    for (const std::string& text : log.texts()) lines += text + "\n";
    for (const char* what : {"layer data", "sub-images", "Photoshop thumbnail", "XMP thumbnail"})
      EXPECT_NE(lines.find(what), std::string::npos) << what << " in " << lines;
  }
}

// The bytes with a PNG's write time blanked: a PNG written in another second
// differs there alone.
std::string WithoutWriteTime(std::string bytes) {
  if (bytes.rfind("\x89PNG", 0) != 0) return bytes;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (bytes.compare(at + 4, 4, "tIME") == 0) bytes.replace(at + 8, length + 4, length + 4, '\0');
    at += 12 + length;
  }
  return bytes;
}

// Two steps in memory write the very bytes that two turns through a file in
// between write: the second step sees what the first would have written,
// later pages, carried tags and all. So do the turns without the metadata
// merge. What the first step left out is still reported, under the target.
TEST(RotateImageFile, TwoStepsInMemoryWriteWhatTwoTurnsThroughAFileWrite) {
  pvl::test::TempDir dir;
  const std::string thumb = dir.file("thumb.jpg");
  pvl::test::WriteJpeg(thumb, 16, 8);
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    const char* leftOut;  // what the first step leaves out; null: nothing
  } sources[] = {
      {"a.jpg",
       [&](const std::string& p) {
         pvl::test::WriteJpeg(p, 32, 16);
         Tag(p, "-Artist=Me -IPTC:Keywords=k -XMP-tiff:Orientation#=3 '-ThumbnailImage<=" + thumb + "'");
       },
       nullptr},
      {"partial-blocks.jpg",
       [](const std::string& p) {
         pvl::test::WriteJpeg(p, 37, 21);
         Tag(p, "-Artist=Me");
       },
       nullptr},
      {"a.tif",
       [](const std::string& p) {
         pvl::test::WriteTiff(p, 5, 3);
         Tag(p, "-Artist=Me");
       },
       nullptr},
      {"photoshop-pages.tif", [](const std::string& p) { WritePhotoshopTiff(p, 2); }, "layer data"},
      {"a.png",
       [](const std::string& p) {
         pvl::test::WritePng(p, 5, 3);
         Tag(p, "-Artist=Me");
       },
       nullptr},
  };
  const std::string between = dir.file("between"), viaFile = dir.file("via-file"),
                    inMemory = dir.file("in-memory");
  for (const auto& source : sources) {
    const std::string path = dir.file(source.name);
    source.write(path);
    for (const int orientation : {3, 5, 7}) {
      SCOPED_TRACE(std::string(source.name) + ", orientation " + std::to_string(orientation));
      const PVLUprightSteps steps = UprightStepsFor(orientation);
      std::u16string slot;
      ASSERT_EQ(cRotateImageFileEx(path.c_str(), between.c_str(), steps.first, 0, 0, 0, &slot), 1);
      ASSERT_EQ(cRotateImageFileUpright(between.c_str(), viaFile.c_str(), steps.then, viaFile.c_str(), &slot), 1);
      pvl::win::DebugOutputCapture log;
      ASSERT_EQ(cRotateImageFileUprightSteps(path.c_str(), inMemory.c_str(), steps, inMemory.c_str(), &slot), 1);
      EXPECT_EQ(WithoutWriteTime(ReadFileBytes(inMemory)), WithoutWriteTime(ReadFileBytes(viaFile)));
      if (source.leftOut) {
        std::string lines;
        for (const std::string& text : log.texts()) lines += text + "\n";
        EXPECT_NE(lines.find("Turned image " + inMemory + ": " + source.leftOut), std::string::npos) << lines;
      }

      ASSERT_EQ(cRotateImageFileEx(between.c_str(), viaFile.c_str(), steps.then, 0, 0, 0, &slot), 1);
      ASSERT_EQ(cRotateImageFileExSteps(path.c_str(), inMemory.c_str(), steps, 0, 0, 0, &slot), 1);
      EXPECT_EQ(WithoutWriteTime(ReadFileBytes(inMemory)), WithoutWriteTime(ReadFileBytes(viaFile)));
    }
  }
}

}  // namespace
