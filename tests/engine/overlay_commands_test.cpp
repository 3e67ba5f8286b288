// Text, image and rectangle overlays, the reflection, photo frames and the
// preview file, on images made by the tests.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/import_engine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;

// A CImportEngine ready for one command: the options are parsed with SETLOGLEVEL:5 in front so
// that Logged can see the command's log lines, and only then is a 24-bit picture of the given size
// allocated and filled with one colour.
struct TestEngine : CImportEngine {
  TestEngine(uint32_t width = 100, uint32_t height = 80, uint32_t colour = 0xFFFFFF,
             const std::string& options = "PROCESSIMAGE:x.jpg") {
    SetKitType(2);
    ParseImportOptions(0, "", "", "SETLOGLEVEL:5;" + options, "", "");
    Allocate(width, height, 24);
    Fill(colour);
  }
  // Reads pixel (x, y) from a packed 24-bit buffer, so the picture must be 24 bits deep. For
  // example, (95, 75) in a 100-wide picture starts at byte (75 × 100 + 95) × 3 = 22785. The first
  // element is red: a picture filled with 0x0000FF reads back as {255, 0, 0}.
  Rgb At(uint32_t x, uint32_t y) const {
    const uint8_t* p = GetPixels() + (static_cast<size_t>(y) * GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
  }
  // A piece of text counts as logged if it appears anywhere in any kept line.
  bool Logged(const std::string& piece) const {
    std::vector<std::string> lines;
    GetLogLines(lines);
    for (const std::string& line : lines)
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }
  // The rectangle is half-open, [x0, x1) × [y0, y1). The loop stops at the first pixel that is not
  // exactly white.
  bool AnyNonWhiteIn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x)
        if (At(x, y) != Rgb{255, 255, 255}) return true;
    return false;
  }
};

// Compares each channel within a tolerance, for blended or stretched pixels whose rounding is not
// fixed.
bool Near(Rgb a, Rgb b, int tolerance = 6) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// A picture file of one colour (0x00BBGGRR) written by our own writer.
std::string WritePicture(const pvl::test::TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                         uint32_t colour) {
  CImageObject image;
  image.Allocate(width, height, 24);
  image.Fill(colour);
  const std::string path = dir.file(name);
  EXPECT_EQ(image.Save(path, CImageObject::kPng), 0);
  return path;
}

// The first part is the position. 4 centres the text; 9 with no coordinates puts it at the top
// left; the red case gives colour, opacity and x, y after the text.
TEST(OverlayText, PlacedByPositionOrCoordinates) {
  TestEngine centred;
  EXPECT_EQ(centred.OverlayText("4,DejaVu Sans,24,Sample"), 0);
  EXPECT_TRUE(centred.AnyNonWhiteIn(30, 30, 70, 50));
  EXPECT_FALSE(centred.AnyNonWhiteIn(0, 0, 100, 15));

  TestEngine corner;
  EXPECT_EQ(corner.OverlayText("9,DejaVu Sans,24,Sample"), 0);
  EXPECT_TRUE(corner.AnyNonWhiteIn(0, 0, 30, 24));
  EXPECT_FALSE(corner.AnyNonWhiteIn(0, 40, 100, 80));

  // Half-opaque red at 10, 20: no pixel is more than half red.
  TestEngine red;
  // The parts are position 1, font, size 24, text, colour FF0000, opacity 50, x 10, y 20. At half
  // opacity over white, red stays at 255 and green falls to no less than about half.
  EXPECT_EQ(red.OverlayText("1,DejaVu Sans,24,IIII,FF0000,50,10,20"), 0);
  EXPECT_FALSE(red.AnyNonWhiteIn(0, 0, 100, 20));
  EXPECT_TRUE(red.AnyNonWhiteIn(10, 20, 60, 44));
  for (uint32_t y = 20; y < 44; ++y)
    for (uint32_t x = 10; x < 60; ++x) {
      EXPECT_EQ(red.At(x, y)[0], 255);
      EXPECT_GE(red.At(x, y)[1], 125);
    }
}

// Each value puts x or y at an end of the int range. The command still returns 0 but changes no
// pixel.
TEST(OverlayText, CoordinatesAtTheEndOfTheIntRangeDrawNothing) {
  for (const char* value : {"0,DejaVu Sans,12,Hello,000000,-1,2147483647,0",
                            "0,DejaVu Sans,12,Hello,000000,-1,0,2147483647",
                            "0,DejaVu Sans,12,Hello,000000,-1,-2147483648,0"}) {
    TestEngine engine;
    EXPECT_EQ(engine.OverlayText(value), 0) << value;
    EXPECT_FALSE(engine.AnyNonWhiteIn(0, 0, 100, 80)) << value;
  }
}

TEST(OverlayText, HugeGlyphsDrawWhatLandsOnThePictureAndSkipTheRest) {
  // Full blocks at the largest size, centred: the middle one covers the
  // picture, the thousands beside it are never rendered.
  std::string blocks;
  // Builds 5001 full-block characters, at the largest size 65535.
  for (int i = 0; i < 5001; ++i) blocks += "\u2588";
  TestEngine engine(40, 30);
  EXPECT_EQ(engine.OverlayText("4,DejaVu Sans,65535," + blocks + ",000000"), 0);
  // (text stays clear of the last row and column, as it always has)
  for (uint32_t y = 0; y < 29; ++y)
    for (uint32_t x = 0; x < 39; ++x) ASSERT_EQ(engine.At(x, y), (Rgb{0, 0, 0})) << x << "," << y;
}

// Return codes: 1 for too few parts, and 2 for a size of 0 or an opacity of 150, which also logs
// ERROR 3050.
TEST(OverlayText, ShortOrOutOfRangeValuesFail) {
  TestEngine engine;
  EXPECT_EQ(engine.OverlayText("4,DejaVu Sans,24"), 1);
  EXPECT_EQ(engine.OverlayText("4,,DejaVu Sans,24,Sample"), 0);  // empty parts are dropped
  EXPECT_EQ(engine.OverlayText("4,DejaVu Sans,0,Sample"), 2);
  EXPECT_TRUE(engine.Logged("ERROR 3050: Error during OverlayText Import Option Command"));
  EXPECT_EQ(engine.OverlayText("4,DejaVu Sans,20,Sample,000000,150"), 2);
}

TEST(OverlayImage, ColourRectangleAtAPosition) {
  TestEngine engine;
  // Position 8 puts the 20 × 10 rectangle at the bottom right: x = 100 − 20 = 80 and y = 80 − 10 =
  // 70. So (80, 70) is green and (79, 69) is still white.
  EXPECT_EQ(engine.OverlayImage("COLORRECT,8,100,20,10,x,00FF00"), 0);
  EXPECT_EQ(engine.At(95, 75), (Rgb{0, 255, 0}));
  EXPECT_EQ(engine.At(79, 69), (Rgb{255, 255, 255}));
  EXPECT_EQ(engine.At(80, 70), (Rgb{0, 255, 0}));
  // Five parts: COLORRECT is a file name, which is not found.
  EXPECT_EQ(engine.OverlayImage("COLORRECT,8,100,200,40"), 2);
  // A height of 0 is out of range and returns 2.
  EXPECT_EQ(engine.OverlayImage("COLORRECT,8,100,0,40,x,00FF00"), 2);
  EXPECT_TRUE(engine.Logged("ERROR 3060"));
}

TEST(OverlayImage, FileFittedPlacedAndBlended) {
  pvl::test::TempDir dir;
  const std::string logo = WritePicture(dir, "logo.png", 20, 10, 0x0000FF);  // red

  // -1, -1: fitted into the image's own size and put top left.
  TestEngine fitted;
  // The 20 × 10 logo is fitted into 100 × 80 with scale min(100/20, 80/10) = 5, giving 100 × 50.
  // So row 25 is red and row 70 is white.
  EXPECT_EQ(fitted.OverlayImage(logo + ",2,100,-1,-1"), 0);
  EXPECT_EQ(fitted.At(50, 25), (Rgb{255, 0, 0}));
  EXPECT_EQ(fitted.At(99, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(fitted.At(50, 70), (Rgb{255, 255, 255}));

  // Position 5 (right, middle), half opaque, unresized.
  TestEngine blended(100, 80, 0x000000);
  // Unresized at position 5, the logo covers x 80–99 and y 35–44. Half of red over black is about
  // 128, and x = 70 stays black.
  EXPECT_EQ(blended.OverlayImage(logo + ",5,50"), 0);
  EXPECT_TRUE(Near(blended.At(90, 40), {128, 0, 0}, 2));
  EXPECT_EQ(blended.At(70, 40), (Rgb{0, 0, 0}));

  // Position 9 takes x and y from parts 9 and 10; a resize setting resizes.
  TestEngine placed;
  // Here x = 5 and y = 6 come from parts 9 and 10. Fitted into 40 × 40, the logo becomes 40 × 20,
  // so it covers x 5–44 and y 6–25.
  EXPECT_EQ(placed.OverlayImage(logo + ",9,100,40,40,7,-1,-1,5,6"), 0);
  EXPECT_EQ(placed.At(6, 7), (Rgb{255, 0, 0}));
  EXPECT_EQ(placed.At(44, 25), (Rgb{255, 0, 0}));
  EXPECT_EQ(placed.At(46, 7), (Rgb{255, 255, 255}));
  EXPECT_EQ(placed.At(4, 7), (Rgb{255, 255, 255}));

  // A transparent colour keeps the image where the overlay has it.
  TestEngine keyed;
  // FF0000 is read with red and blue swapped, so it names the logo's own colour 0x0000FF. The
  // whole logo is therefore transparent and the white stays.
  EXPECT_EQ(keyed.OverlayImage(logo + ",4,100,0,0,SLAVE,FF0000,0"), 0);
  EXPECT_EQ(keyed.At(50, 40), (Rgb{255, 255, 255}));
}

// Without a resize method the overlay is given exactly its fitted size,
// also where a white box of that size would fit it a pixel short.
TEST(OverlayImage, FittedWithoutAMethodCoversItsWholeSize) {
  const struct {
    uint32_t width, height;
    const char* box;
    uint32_t fittedWidth, fittedHeight;
  } cases[] = {
      {1600, 1200, "306,300", 306, 229},  // the box's own fit would be 305 wide
      {2, 3, "64,64", 42, 64},            // ... and 63 high
      {120, 90, "60,45", 60, 45},
  };
  for (const auto& c : cases) {
    pvl::test::TempDir dir;
    const std::string logo = WritePicture(dir, "logo.png", c.width, c.height, 0x0000FF);  // red
    TestEngine engine(400, 300, 0x000000);
    // Position 9 without coordinates: top left.
    EXPECT_EQ(engine.OverlayImage(logo + ",9,100," + c.box), 0) << c.box;
    for (uint32_t y = 0; y < c.fittedHeight; ++y)
      for (uint32_t x = 0; x < c.fittedWidth; ++x)
        ASSERT_EQ(engine.At(x, y), (Rgb{255, 0, 0})) << c.box << " at " << x << "," << y;
    // The first column and row past the fitted size must still be black.
    EXPECT_EQ(engine.At(c.fittedWidth, 0), (Rgb{0, 0, 0})) << c.box;
    EXPECT_EQ(engine.At(0, c.fittedHeight), (Rgb{0, 0, 0})) << c.box;
  }
}

TEST(OverlayImage, MissingUnreadableOrOutOfRange) {
  pvl::test::TempDir dir;
  TestEngine engine;
  // Return codes: 1 for an empty value, 2 for a missing file or an out-of-range opacity (101) or
  // box (−5), 3 for a file that is not a picture.
  EXPECT_EQ(engine.OverlayImage(""), 1);
  EXPECT_EQ(engine.OverlayImage(dir.file("none.png") + ",4"), 2);
  EXPECT_EQ(engine.OverlayImage(dir.write("text.png", "not a picture") + ",4"), 3);
  const std::string logo = WritePicture(dir, "logo.png", 20, 10, 0x0000FF);
  EXPECT_EQ(engine.OverlayImage(logo + ",4,101"), 2);
  EXPECT_EQ(engine.OverlayImage(logo + ",4,100,-5,10"), 2);
  // None of the failed calls changed the picture.
  EXPECT_EQ(engine.At(50, 40), (Rgb{255, 255, 255}));
}

// Each case gives the height left on a 60 × 400 picture. For example, "000000,100,100" doubles it
// to 800. The width never changes.
TEST(Reflection, RowsKeptAndReflected) {
  struct Case {
    const char* value;
    uint32_t height;
  } cases[] = {{"", 400}, {",,50px", 350}, {",50,10", 240}, {"000000,100,100", 800}, {",150", 400}};
  for (const Case& c : cases) {
    TestEngine engine(60, 400, 0x808080);
    EXPECT_EQ(engine.Reflection(c.value), 0) << c.value;
    EXPECT_EQ(engine.GetHeight(), c.height) << c.value;
    EXPECT_EQ(engine.GetWidth(), 60u);
  }
}

TEST(Reflection, APicturePastTheSizeLimitsIsRefused) {
  // 17000 x (17 + 65535) pixels is past the 268 megapixels any reader keeps
  TestEngine engine(17000, 17, 0x808080);
  EXPECT_EQ(engine.Reflection("FFFFFF,100,65535px"), 1);
  EXPECT_EQ(engine.GetHeight(), 17u);
}

TEST(Reflection, FadesIntoTheColourAndConvertsOtherDepths) {
  TestEngine engine(10, 100, 0x000000);
  EXPECT_EQ(engine.Reflection("FF0000,,,,,0"), 0);  // red, linear ramp
  ASSERT_EQ(engine.GetHeight(), 100u);
  // Row 10 is still black. Further down the reflection grows redder, and the last row is pure red.
  EXPECT_EQ(engine.At(5, 10), (Rgb{0, 0, 0}));
  EXPECT_LT(engine.At(5, 76)[0], engine.At(5, 90)[0]);
  EXPECT_EQ(engine.At(5, 99), (Rgb{255, 0, 0}));

  TestEngine grey(10, 40);
  // An 8-bit grey picture comes back 24 bits deep after the reflection, with its height unchanged.
  grey.ConvertToGrey8();
  ASSERT_EQ(grey.GetBitsPerPixel(), 8u);
  EXPECT_EQ(grey.Reflection(""), 0);
  EXPECT_EQ(grey.GetBitsPerPixel(), 24u);
  EXPECT_EQ(grey.GetHeight(), 40u);
}

// A 32-bit frame: opaque blue border of 5 pixels, transparent inside.
std::string WriteFrame(const pvl::test::TempDir& dir, const std::string& name) {
  // The bytes are 0, 0, 255 with alpha in the fourth, so the frame is blue in the same byte order
  // At uses.
  CImageObject frame;
  frame.Allocate(40, 40, 32);
  uint8_t* p = frame.GetPixels();
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x, p += 4) {
      const bool border = x < 5 || y < 5 || x >= 35 || y >= 35;
      p[0] = 0;
      p[1] = 0;
      p[2] = 255;
      p[3] = border ? 255 : 0;
    }
  const std::string path = dir.file(name);
  EXPECT_EQ(frame.Save(path, CImageObject::kPng32), 0);
  return path;
}

TEST(PhotoFrame, FrameIsStretchedAndBlendedOver) {
  pvl::test::TempDir dir;
  const std::string frame = WriteFrame(dir, "a.png");
  TestEngine engine(80, 80, 0x00FF00);
  // Only the first of the two frames is used, and the log says so.
  EXPECT_EQ(engine.ProcessPhotoFrame(frame + "," + dir.file("b.png")), 0);
  EXPECT_TRUE(engine.Logged("Multiple frame images specified"));
  EXPECT_TRUE(engine.Logged("Using frame " + frame));
  EXPECT_TRUE(engine.Logged("Process Photo Frame: End"));
  EXPECT_EQ(engine.GetBitsPerPixel(), 24u);
  // Stretched from 40 to 80, the 5-pixel border grows to about 10. So x = 2 is blue, and the
  // centre shows the green picture through the transparent inside.
  EXPECT_TRUE(Near(engine.At(2, 40), {0, 0, 255}, 20));
  EXPECT_TRUE(Near(engine.At(40, 40), {0, 255, 0}, 20));

  TestEngine missing;
  // The End line is logged on failure too. Return codes: 2 for a missing file, 3 for a file that
  // is not a picture, 1 for an empty value.
  EXPECT_EQ(missing.ProcessPhotoFrame(dir.file("none.png")), 2);
  EXPECT_TRUE(missing.Logged("Process Photo Frame: End"));
  EXPECT_EQ(missing.ProcessPhotoFrame(dir.write("bad.png", "x")), 3);
  EXPECT_EQ(missing.ProcessPhotoFrame(""), 1);
}

TEST(Preview, SavedUnchangedOrReducedInsideTheWorkFolder) {
  pvl::test::TempDir dir;
  const std::string options = "PROCESSIMAGE:x.jpg;WORKINGPATH:" + dir.str();
  TestEngine small(100, 80, 0xFFFFFF, options);
  // The parts are name, field, and the largest width and height. 100 × 80 already fits 200 × 200,
  // so the preview is saved at full size.
  small.CreatePreview("thumb,Preview,200,200", "jpg");
  EXPECT_EQ(small.GetPreviewFilePath(), dir.file("thumb.jpg"));
  EXPECT_EQ(small.GetPreviewFileName(), "thumb.jpg");
  EXPECT_EQ(small.GetPreviewFieldName(), "Preview");
  CImageObject::Size size;
  uint32_t bits = 0;
  ASSERT_EQ(CImageObject::GetImageFileInfo(dir.file("thumb.jpg"), size, bits), 0);
  EXPECT_EQ(size.cx, 100);
  EXPECT_EQ(size.cy, 80);

  // A name reaching out of the folder keeps only its last piece.
  TestEngine reduced(100, 80, 0xFFFFFF, options);
  // 100 × 80 reduced into 50 × 50 keeps its proportions and becomes 50 × 40. The
  // "../../elsewhere/" part is dropped, so the file lands in the work folder.
  reduced.CreatePreview("../../elsewhere/small,Preview,50,50", "jpg");
  EXPECT_EQ(reduced.GetPreviewFilePath(), dir.file("small.jpg"));
  ASSERT_EQ(CImageObject::GetImageFileInfo(dir.file("small.jpg"), size, bits), 0);
  EXPECT_EQ(size.cx, 50);
  EXPECT_EQ(size.cy, 40);
  EXPECT_EQ(reduced.GetWidth(), 100u);  // the image itself is untouched

  TestEngine whole(30, 20, 0xFFFFFF, options);
  whole.CreatePreview("plain,Field", "jpg");
  EXPECT_TRUE(fs::exists(dir.file("plain.jpg")));
  // With only a name the call writes no file, and a width of 0 logs ERROR 3070 and leaves the
  // preview path empty.
  whole.CreatePreview("onlyname", "jpg");
  EXPECT_FALSE(fs::exists(dir.file("onlyname.jpg")));
  whole.CreatePreview("bad,Field,0,10", "jpg");
  EXPECT_TRUE(whole.Logged("ERROR 3070"));
  EXPECT_EQ(whole.GetPreviewFilePath(), "");
}

}  // namespace
