// Turns of files that hold several pictures: every GIF frame and every TIFF
// page comes out turned, or the call fails and the source keeps its bytes.
// The files are read back with giflib and libtiff and compared with the
// source's pictures turned pixel by pixel here, or, for files that other
// programs write, with ImageMagick's turn of them.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/win/base64.h"
#include "tests/engine/engine_library.h"
#include "tests/engine/engine_test_files.h"
#include "tests/support/command_output.h"
#include "tests/support/limited_child_run.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_page_fields.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;

struct Picture {
  uint32_t width = 0, height = 0, depth = 1;  // depth: bytes per pixel
  std::vector<uint8_t> pixels;                // rows top-down
  bool operator==(const Picture&) const = default;
};

void PrintTo(const Picture& p, std::ostream* os) {
  *os << p.width << " x " << p.height << " x " << p.depth << " (" << p.pixels.size() << " bytes)";
}

// The picture as the operation (PVL_TURN_..., PVL_FLIP_...) leaves it.
Picture Turned(const Picture& p, int32_t operation) {
  const bool quarter = operation == PVL_TURN_CLOCKWISE || operation == PVL_TURN_COUNTERCLOCKWISE;
  Picture out{quarter ? p.height : p.width, quarter ? p.width : p.height, p.depth, {}};
  out.pixels.resize(p.pixels.size());
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      uint32_t nx = x, ny = y;
      if (operation == PVL_TURN_CLOCKWISE) nx = p.height - 1 - y, ny = x;
      if (operation == PVL_TURN_COUNTERCLOCKWISE) nx = y, ny = p.width - 1 - x;
      if (operation == PVL_FLIP_VERTICAL) ny = p.height - 1 - y;
      if (operation == PVL_FLIP_HORIZONTAL) nx = p.width - 1 - x;
      for (uint32_t c = 0; c < p.depth; ++c)
        out.pixels[(size_t{ny} * out.width + nx) * p.depth + c] = p.pixels[(size_t{y} * p.width + x) * p.depth + c];
    }
  return out;
}

// A GIF of two frames that cover its 5 x 3 screen, each with a graphics
// control block, the first also with a looping block.
void WriteAnimatedGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, 5, 3, 2, 0, map);
  for (int frame = 0; frame < 2; ++frame) {
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, "\x04\x0a\x00\x00");
    if (frame == 0) {
      EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
      EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
      EGifPutExtensionBlock(gif, 3, "\x01\x00\x00");
      EGifPutExtensionTrailer(gif);
    }
    EGifPutImageDesc(gif, 0, 0, 5, 3, false, nullptr);
    GifPixelType row[5];
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) row[x] = static_cast<GifPixelType>((x * 3 + y * 2 + frame) % 4);
      EGifPutLine(gif, row, 5);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

std::vector<Picture> GifFrames(const std::string& path) {
  std::vector<Picture> frames;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return frames;
  if (DGifSlurp(gif) == GIF_OK) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const auto w = static_cast<uint32_t>(image.ImageDesc.Width), h = static_cast<uint32_t>(image.ImageDesc.Height);
      frames.push_back({w, h, 1, std::vector<uint8_t>(image.RasterBits, image.RasterBits + size_t{w} * h)});
    }
  }
  DGifCloseFile(gif, &error);
  return frames;
}

std::vector<Picture> TiffPages(const std::string& path) {
  std::vector<Picture> pages;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    Picture page{0, 0, 3, {}};
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    std::vector<uint32_t> raster(size_t{page.width} * page.height);
    if (!TIFFReadRGBAImageOriented(tif, page.width, page.height, raster.data(), ORIENTATION_TOPLEFT, 0)) break;
    for (uint32_t px : raster)
      page.pixels.insert(page.pixels.end(), {uint8_t(TIFFGetR(px)), uint8_t(TIFFGetG(px)), uint8_t(TIFFGetB(px))});
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

std::vector<Picture> Pictures(const std::string& path) {
  return path.ends_with(".gif") ? GifFrames(path) : TiffPages(path);
}

// The orientation tag of each page of a TIFF (1 where it has none).
std::vector<int> TiffOrientations(const std::string& path) {
  std::vector<int> tags;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return tags;
  do {
    uint16_t orientation = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    tags.push_back(orientation);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return tags;
}

// A TIFF of 30 x 20 RGB pages, each of its own pixels and with the
// orientation tag given (0: none). A page given as -1 has pixel data that
// cannot be decoded.
void WriteOrientedTiff(const std::string& path, const std::vector<int>& orientations) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint32_t width = 30, height = 20;
  for (size_t page = 0; page < orientations.size(); ++page) {
    const bool damaged = orientations[page] == -1;
    pvl::test::SetRgbPageFields(tif, width, height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, damaged ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (orientations[page] > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientations[page]);
    std::string strip(size_t{width} * height * 3, '\0');
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<char>((i * 7 + page * 40 + i / 90 * 11) & 0xFF);
    if (damaged) strip.assign(64, '\xFF');  // no LZW code stream
    ASSERT_GT(TIFFWriteRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

// The kinds of files, made fresh for each call.
enum class Kind { kGif, kColourTiff, kFaxTiff, kSixPageTiff };

std::string MakeSource(const pvl::test::TempDir& dir, const std::string& name, Kind kind) {
  const std::string path = dir.file(name + (kind == Kind::kGif ? ".gif" : ".tif"));
  if (kind == Kind::kGif) WriteAnimatedGif(path);
  if (kind != Kind::kGif) pvl::test::WriteMultiPageTiff(path, kind == Kind::kSixPageTiff ? 6 : 2, kind == Kind::kFaxTiff);
  return path;
}

class MultiPictureTurn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Engine().RotatePVLImage, nullptr) << ::dlerror(); }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// Each turn of the command line and of the export, with and without the
// source's deletion. By the EXIF orientation, a TIFF whose first page is set
// to 5 (turned clockwise, then flipped) has that page turned in two steps and
// the others, which carry no orientation, kept as they are; a GIF carries no
// orientation and is copied as it is.
TEST_F(MultiPictureTurn, EveryFrameAndPageIsTurnedAndTheSourceGoesOnlyWhenAsked) {
  struct Mode {
    int mode;
    std::vector<int32_t> steps;
  };
  const Mode modes[] = {{PVL_TURN_CLOCKWISE, {PVL_TURN_CLOCKWISE}},
                        {PVL_TURN_COUNTERCLOCKWISE, {PVL_TURN_COUNTERCLOCKWISE}},
                        {PVL_FLIP_VERTICAL, {PVL_FLIP_VERTICAL}},
                        {PVL_FLIP_HORIZONTAL, {PVL_FLIP_HORIZONTAL}},
                        {9, {PVL_TURN_CLOCKWISE, PVL_FLIP_HORIZONTAL}}};
  int n = 0;
  for (Kind kind : {Kind::kGif, Kind::kColourTiff, Kind::kFaxTiff, Kind::kSixPageTiff}) {
    for (const Mode& m : modes) {
      // The metadata writer keeps four TIFF pages: six cannot take an EXIF
      // orientation (that call fails; see below).
      if (m.mode == 9 && kind == Kind::kSixPageTiff) continue;
      for (const char* options : {"", "DELETESOURCEFILE:1"}) {
        const std::string tag = std::to_string(n++);
        SCOPED_TRACE("case " + tag + ": kind " + std::to_string(static_cast<int>(kind)) + ", mode " +
                     std::to_string(m.mode) + ", " + options);
        const std::string source = MakeSource(dir_, "s" + tag, kind);
        const bool byExif = m.mode == 9 && kind != Kind::kGif;
        if (byExif) pvl::test::SetOrientation(source, 5);
        const std::vector<Picture> before = Pictures(source);
        ASSERT_EQ(before.size(), kind == Kind::kSixPageTiff ? 6u : 2u);
        const std::string target = dir_.file("t" + tag + fs::path(source).extension().string());

        // As the command line calls it.
        ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), m.mode, 0, m.mode == 9, 1, options), 0);

        std::vector<Picture> expected = before;
        for (size_t page = 0; page < expected.size(); ++page)
          if (m.mode != 9 || (byExif && page == 0))
            for (int32_t step : m.steps) expected[page] = Turned(expected[page], step);
        EXPECT_EQ(Pictures(target), expected);
        EXPECT_EQ(fs::exists(source), *options == '\0');
      }
    }
  }
}

// A failed turn writes nothing and deletes nothing, also when the source's
// deletion was asked for.
TEST_F(MultiPictureTurn, AFailureKeepsTheSourceByteForByte) {
  // A GIF whose second frame is cut short within its data.
  const std::string whole = MakeSource(dir_, "whole", Kind::kGif);
  const std::string bytes = pvl::test::ReadFileBytes(whole);
  const size_t second = bytes.rfind(',');
  ASSERT_GT(second, bytes.size() / 2);
  const std::string cut = dir_.write("cut.gif", bytes.substr(0, bytes.size() - 4));
  const std::string six = MakeSource(dir_, "six", Kind::kSixPageTiff);
  const std::string sixBytes = pvl::test::ReadFileBytes(six);
  const std::string old = dir_.write("old.gif", "old target");

  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Engine().RotatePVLImage(cut.c_str(), dir_.file("t.gif").c_str(), mode, 0, 0, 1, "DELETESOURCEFILE:1"), 1);
    EXPECT_EQ(Engine().ReadLastError().number, 4100);
    EXPECT_EQ(pvl::test::ReadFileBytes(cut), bytes.substr(0, bytes.size() - 4));
    EXPECT_FALSE(fs::exists(dir_.file("t.gif")));
    EXPECT_EQ(Engine().RotatePVLImage(cut.c_str(), old.c_str(), mode, 0, 0, 1, "DELETESOURCEFILE:1"), 1);
    EXPECT_EQ(pvl::test::ReadFileBytes(old), "old target");
  }

  // Six TIFF pages take no metadata: by the EXIF orientation (in place or
  // into a target), with nothing to turn, and setting the orientation fail
  // rather than write four of them.
  EXPECT_EQ(Engine().RotatePVLImage(six.c_str(), dir_.file("t6.tif").c_str(), 9, 0, 1, 1, "DELETESOURCEFILE:1"), 1);
  EXPECT_FALSE(fs::exists(dir_.file("t6.tif")));
  EXPECT_EQ(Engine().RotatePVLImage(six.c_str(), six.c_str(), 9, 0, 1, 1, ""), 1);
  EXPECT_EQ(Engine().RotatePVLImage(six.c_str(), dir_.file("c6.tif").c_str(), -1, 0, 0, 0, "DELETESOURCEFILE:1"), 1);
  EXPECT_FALSE(fs::exists(dir_.file("c6.tif")));
  EXPECT_EQ(Engine().SetPVLExifOrientation(six.c_str(), 6, ""), 1);
  EXPECT_EQ(Engine().ReadLastError().number, 4130);
  EXPECT_EQ(pvl::test::ReadFileBytes(six), sixBytes);
}

// By the EXIF orientation each TIFF page is set upright by its own tag, as
// ImageMagick's -auto-orient sets it, into another file, in place and with
// the source's deletion; every page comes out tagged upright.
TEST_F(MultiPictureTurn, ByTheOrientationEachTiffPageFollowsItsOwnTag) {
  const std::vector<int> cases[] = {{6, 1}, {1, 8}, {0, 6}, {3, 5, 7}, {2, 4, 8, 0}};
  int n = 0;
  for (const std::vector<int>& tags : cases) {
    for (const char* how : {"", "DELETESOURCEFILE:1", "in place"}) {
      const std::string tag = std::to_string(n++);
      SCOPED_TRACE("case " + tag + ": " + how);
      const std::string source = dir_.file("o" + tag + ".tif"), reference = dir_.file("r" + tag + ".tif");
      WriteOrientedTiff(source, tags);
      pvl::test::CommandOutput("convert '" + source + "' -auto-orient '" + reference + "'");
      const std::vector<Picture> expected = Pictures(reference);
      ASSERT_EQ(expected.size(), tags.size());
      const bool inPlace = std::string(how) == "in place";
      const std::string target = inPlace ? source : dir_.file("t" + tag + ".tif");
      const char* options = inPlace ? "" : how;

      ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), 9, 0, 1, 1, options), 0);
      EXPECT_EQ(Pictures(target), expected);
      EXPECT_EQ(TiffOrientations(target), std::vector<int>(tags.size(), 1));
      EXPECT_EQ(fs::exists(source), *options == '\0');
    }
  }
}

// A page that cannot be decoded fails the turn by the orientation: nothing
// is written or deleted, in place or not.
TEST_F(MultiPictureTurn, ByTheOrientationADamagedPageKeepsTheSource) {
  for (const std::vector<int>& tags : {std::vector<int>{6, -1}, std::vector<int>{-1, 8}}) {
    const std::string source = dir_.file("d.tif"), target = dir_.file("dt.tif");
    WriteOrientedTiff(source, tags);
    const std::string bytes = pvl::test::ReadFileBytes(source);
    EXPECT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), 9, 0, 1, 1, "DELETESOURCEFILE:1"), 1);
    EXPECT_EQ(Engine().ReadLastError().number, 4100);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(Engine().RotatePVLImage(source.c_str(), source.c_str(), 9, 0, 1, 1, ""), 1);
    EXPECT_EQ(pvl::test::ReadFileBytes(source), bytes);
  }
}

// Each page is reached from the one before: thousands of pages turn in
// little processor time, where a walk to each page from the first took
// tens of seconds. The child's limit catches such a blow-up.
TEST_F(MultiPictureTurn, ATiffOfManyPagesTurnsPageByPage) {
  constexpr uint32_t kPages = 10000;
  const std::string source = dir_.file("many.tif"), target = dir_.file("many_t.tif");
  {
    TIFF* tif = TIFFOpen(source.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (uint32_t page = 0; page < kPages; ++page) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      const uint8_t row[2] = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8)};
      ASSERT_EQ(TIFFWriteScanline(tif, const_cast<uint8_t*>(row), 0, 0), 1);
      ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
  }
  const pvl::test::ChildRun run = pvl::test::RunLimited(
      [&] { return Engine().RotatePVLImage(source.c_str(), target.c_str(), PVL_TURN_CLOCKWISE, 0, 0, 1, ""); },
      pvl::test::kOneGigabyte, pvl::test::kAddressSanitizer ? 40 : 8);
  ASSERT_TRUE(run.exited) << "stopped after " << run.cpuSeconds << " s of processor time";
  ASSERT_EQ(run.result, 0);
  const std::vector<Picture> pages = Pictures(target);
  ASSERT_EQ(pages.size(), kPages);
  for (uint32_t page : {0u, 1u, 4567u, kPages - 1}) {
    const uint8_t low = static_cast<uint8_t>(page), high = static_cast<uint8_t>(page >> 8);
    EXPECT_EQ(pages[page], (Picture{1, 2, 3, {low, low, low, high, high, high}})) << "page " << page;
  }
}

// Two 100 x 100 frames on a 100 x 100 screen, the second at +50+50 and so
// reaching past it, the second frame's records coming after a second
// file's header glued on after the first frame.
constexpr char kGluedGif[] =
    "R0lGODlhZABkAIEAAP8AAAAAAAAAAAAAACH5BAEAAAEALAAAAABkAGQAAAihAAEIHEiwoMGDCBMqXMiwocOHECNKnEixosWLGDNq3Mixo8eP"
    "IEOKHEmypMmTKFOqXMmypcuXMGPKnEmzps2bOHPq3Mmzp8+fQIMKHUq0qNGjSJMqXcq0qdOnUKNKnUq1qtWrWLNq3cq1q9evYMOKHUu2rNmz"
    "aNOqXcu2rdu3cOPKnUu3rt27ePPq3cu3r9+/gAMLHky4sOHDiBMrXsxYcEAAR0lGODlhZABkAIEAAP8AAAAAAAAAAAAAACH5BAEAAAEALDIA"
    "MgBkAGQAAAihAAEIHEiwoMGDCBMqXMiwocOHECNKnEixosWLGDNq3Mixo8ePIEOKHEmypMmTKFOqXMmypcuXMGPKnEmzps2bOHPq3Mmzp8+f"
    "QIMKHUq0qNGjSJMqXcq0qdOnUKNKnUq1qtWrWLNq3cq1q9evYMOKHUu2rNmzaNOqXcu2rdu3cOPKnUu3rt27ePPq3cu3r9+/gAMLHky4sOHD"
    "iBMrXsxYcEAAOw==";

// The pictures of a file as ImageMagick reads them: their sizes, then
// their RGBA, read at 16 bits a channel and rounded to 8.
struct MagickReading {
  std::string sizes;  // "WxH," a picture
  std::vector<uint8_t> rgba;
  bool operator==(const MagickReading&) const = default;
};

void PrintTo(const MagickReading& r, std::ostream* os) {
  *os << r.sizes << " " << r.rgba.size() << " bytes:";
  for (size_t i = 0; i < r.rgba.size() && i < 16; ++i) *os << " " << int(r.rgba[i]);
}

MagickReading ReadByMagick(const std::string& path, const std::string& operations = "") {
  const std::string both = pvl::test::CommandOutput("convert '" + path + "' " + operations +
                                                    " -format '%wx%h,' -write info:- -depth 16 rgba:-");
  // The sizes come first: they end where the bytes left are those of the
  // pictures they give.
  size_t at = 0, samples = 0;
  while (at < both.size() && both.size() - at != samples * 2) {
    unsigned width = 0, height = 0;
    int used = 0;
    if (std::sscanf(both.c_str() + at, "%ux%u,%n", &width, &height, &used) != 2 || used == 0) return {"unreadable", {}};
    samples += size_t{width} * height * 4;
    at += static_cast<size_t>(used);
  }
  MagickReading reading{both.substr(0, at), {}};
  for (size_t i = at; i + 1 < both.size(); i += 2)
    reading.rgba.push_back(static_cast<uint8_t>(((uint8_t(both[i]) | uint8_t(both[i + 1]) << 8) + 128) / 257));
  return reading;
}

// Files other programs write, turned as ImageMagick turns them, to another
// name (with and without the source's deletion) and in place: the GIF above
// and 16-bit TIFF pages with alpha (RGB and grey, alpha stored as it is or
// multiplied in), on the first page and the later ones.
TEST_F(MultiPictureTurn, FilesOfOtherProgramsTurnAsTheReferenceTurns) {
  std::string glued;
  ASSERT_TRUE(pvl::win::DecodeBase64(kGluedGif, &glued));
  const std::string colour = "-size 26x18 gradient:green-white -alpha set -channel A -fx i/w +channel -depth 16 ";
  const std::string grey = "-size 20x14 gradient:gray20-white -alpha set -channel A -fx j/h +channel -colorspace gray "
                           "-depth 16 ";
  const std::string rgba = dir_.file("rgba.tif"), greyAlpha = dir_.file("ga.tif"), associated = dir_.file("pa.tif");
  ASSERT_EQ(pvl::test::CommandOutput("convert " + colour + "-compress None " + rgba + " 2>&1"), "");
  ASSERT_EQ(pvl::test::CommandOutput("convert " + grey + "-compress LZW " + greyAlpha + " 2>&1"), "");
  ASSERT_EQ(pvl::test::CommandOutput("convert " + colour + "-define tiff:alpha=associated " + associated + " 2>&1"),
            "");
  const std::string pages = dir_.file("pages.tif");
  ASSERT_EQ(pvl::test::CommandOutput("convert " + greyAlpha + " " + rgba + " " + associated + " " + pages + " 2>&1"),
            "");
  const struct {
    const char* name;
    std::string bytes;
    size_t pictures;
  } sources[] = {{"glued.gif", glued, 2},
                 {"rgba.tif", pvl::test::ReadFileBytes(rgba), 1},
                 {"pages.tif", pvl::test::ReadFileBytes(pages), 3}};
  const struct {
    int mode;
    const char* operation;
  } modes[] = {{PVL_TURN_CLOCKWISE, "-rotate 90"},
               {PVL_TURN_COUNTERCLOCKWISE, "-rotate -90"},
               {PVL_FLIP_VERTICAL, "-flip"},
               {PVL_FLIP_HORIZONTAL, "-flop"}};
  const struct {
    const char* name;
    bool inPlace, deletes;
  } ways[] = {{"to another name", false, false}, {"to another name, deleted", false, true}, {"in place", true, false}};
  int n = 0;
  for (const auto& from : sources) {
    const std::string original = dir_.write(from.name, from.bytes);
    const std::string sizes = ReadByMagick(original).sizes;
    ASSERT_EQ(std::count(sizes.begin(), sizes.end(), ','), from.pictures);
    for (const auto& m : modes) {
      const MagickReading expected = ReadByMagick(original, m.operation);
      for (const auto& way : ways) {
        SCOPED_TRACE(std::string(from.name) + ", " + m.operation + ", " + way.name);
        const std::string extension = fs::path(from.name).extension().string();
        const std::string tag = std::to_string(n++);
        const std::string source = dir_.write("s" + tag + extension, from.bytes);
        const std::string target = way.inPlace ? source : dir_.file("t" + tag + extension);
        ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), m.mode, 0, 0, 1,
                                          way.deletes ? "DELETESOURCEFILE:1" : ""),
                  0);
        EXPECT_EQ(Pictures(target).size(), from.pictures);
        EXPECT_EQ(ReadByMagick(target), expected);
        if (!way.inPlace) {
          EXPECT_EQ(fs::exists(source), !way.deletes);
          if (!way.deletes) {
            EXPECT_EQ(pvl::test::ReadFileBytes(source), from.bytes);
          }
        }
      }
    }
  }
}

}  // namespace
