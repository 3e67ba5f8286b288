/*
 * Tests the engine's image commands: canvas, resize, metric resize, rotate, sharpen, blur, flip,
 * auto orientation and variables, each taking its value as text. Each case builds a fresh
 * TestEngine and fills it with a pattern in which neighbouring pixels differ. It runs one command
 * and compares the size and the pixels. Commands return 0 when done and 1 when the value is
 * refused, and where checked, a refused value leaves the picture unchanged. Cases that need a log
 * level or a resize setting call Parse first and read the log back with GetLogLines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/import_engine.h"

namespace {

// An engine whose EXIF orientation a test can set, as the EXIF extraction
// would.
class TestEngine : public CImportEngine {
 public:
  TestEngine() { SetKitType(2); }
  // Writes the orientation straight into the field AutoOrientation reads, without reading any
  // file's EXIF.
  void SetExifOrientation(int32_t orientation) { m_exifOrientation = orientation; }
};

// Every pixel differs from its neighbours.
void FillPattern(CImageObject& image, uint32_t width, uint32_t height) {
  // An ASSERT in a void helper returns only from the helper, so a failed allocation lets the test
  // go on with the image left as it is.
  ASSERT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = p + (static_cast<size_t>(y) * width + x) * 3;
      px[0] = static_cast<uint8_t>(x * 37 + y * 11);
      px[1] = static_cast<uint8_t>(y * 53 + x * 7);
      px[2] = static_cast<uint8_t>((x * y) ^ 0x5A);
    }
}

uint32_t PixelAt(const CImageObject& image, uint32_t x, uint32_t y) {
  const uint8_t* px = image.GetPixels() + (static_cast<size_t>(y) * image.GetWidth() + x) * 3;
  // Channel 0 lands in the low byte, so a canvas of FF0000 reads back as 0x0000FF.
  return px[0] | (px[1] << 8) | (px[2] << 16);
}

std::string Pixels(const CImageObject& image) {
  // Copies the whole pixel buffer, so comparing two results compares every byte.
  return std::string(reinterpret_cast<const char*>(image.GetPixels()), image.GetBufferSize());
}

void Parse(CImportEngine& engine, const std::string& options) {
  // Parses the given options with a PROCESSIMAGE entry appended, and a nonzero result stops the
  // test.
  ASSERT_EQ(engine.ParseImportOptions(0, "", "", options + ";PROCESSIMAGE:/x.jpg", "", ""), 0);
}

TEST(CanvasFormatWithColor, CentresTheImageOnACanvasOfTheRatio) {
  TestEngine upright;
  FillPattern(upright, 300, 400);
  const uint32_t corner = PixelAt(upright, 0, 0);
  // A 300x400 image at 4:3 keeps height 400, and the width is 400*4/3 = 533.33, truncated to 533.
  // The image starts at 533/2 - 300/2 = 266 - 150 = 116, so column 115 is canvas and 116 + 300 =
  // 416 is canvas again.
  EXPECT_EQ(upright.CanvasFormatWithColor("4,3"), 0);
  ASSERT_EQ(upright.GetWidth(), 533u);  // 400 x 4 / 3, truncated
  ASSERT_EQ(upright.GetHeight(), 400u);
  EXPECT_EQ(PixelAt(upright, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(upright, 115, 200), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(upright, 116, 0), corner);  // 533 / 2 - 300 / 2
  EXPECT_EQ(PixelAt(upright, 416, 200), 0xFFFFFFu);

  TestEngine wide;
  FillPattern(wide, 400, 300);
  // A 400x300 image at 3:4 keeps width 400, and the height becomes 400*4/3 = 533.
  EXPECT_EQ(wide.CanvasFormatWithColor("3,4,FF0000"), 0);
  EXPECT_EQ(wide.GetWidth(), 400u);
  EXPECT_EQ(wide.GetHeight(), 533u);
  EXPECT_EQ(PixelAt(wide, 0, 0), 0x0000FFu);  // red: low byte

  // A canvas narrower than the image cuts it at both edges.
  TestEngine cut;
  FillPattern(cut, 300, 100);
  // A 300x100 image at 1:1 gets a 100x100 canvas from its shorter side, cutting 100 columns off
  // each edge.
  EXPECT_EQ(cut.CanvasFormatWithColor("1,1"), 0);
  EXPECT_EQ(cut.GetWidth(), 100u);
  EXPECT_EQ(cut.GetHeight(), 100u);
}

TEST(CanvasFormatWithColor, RefusesBadValuesAndIgnoresRatiosNotAboveZero) {
  const struct {
    const char* value;
    int result;
  } cases[] = {{"4", 1}, {"", 1}, {"abc,3", 0}, {"4,x", 0}, {"1000000,1", 1}, {"0,3", 0}, {"4,-3", 0}};
  for (const auto& c : cases) {
    TestEngine engine;
    FillPattern(engine, 30, 20);
    const std::string before = Pixels(engine);
    EXPECT_EQ(engine.CanvasFormatWithColor(c.value), c.result) << c.value;
    EXPECT_EQ(engine.GetWidth(), 30u) << c.value;
    EXPECT_EQ(Pixels(engine), before) << c.value;
  }
}

// 400x300 with "-1,150" takes width 400, giving a 400x150 box; the height limits the fit, giving
// 200x150. With no enlargement, 640x480 into 800x400 still shrinks to 533x400 because the height
// is smaller, while 800x600 is larger on both sides and leaves the image as it is.
TEST(Resize, FitsIntoTheBoxTheValueGives) {
  const struct {
    const char* options;
    uint32_t width, height;
    const char* value;
    uint32_t expectWidth, expectHeight;
  } cases[] = {
      {"", 400, 300, "800,0", 800, 600},           // 0 takes the other side: 800 x 800
      {"", 400, 300, "-1,150", 200, 150},          // -1 is the image's own width
      {"", 400, 300, "0,160", 160, 120},
      {"SETRESIZEMETHOD:3", 400, 300, "100,100", 100, 75},
      {"SETRESIZEMETHOD:any", 300, 400, "100,100", 75, 100},
      {"SETRESIZENOENLARGEMENT:1", 640, 480, "800,400", 533, 400},  // not smaller in both
      {"SETRESIZENOENLARGEMENT:1", 640, 480, "800,600", 640, 480},
  };
  for (const auto& c : cases) {
    TestEngine engine;
    Parse(engine, std::string("SETLOGLEVEL:5;") + c.options);
    FillPattern(engine, c.width, c.height);
    EXPECT_EQ(engine.Resize(c.value), 0) << c.options << " " << c.value;
    EXPECT_EQ(engine.GetWidth(), c.expectWidth) << c.options << " " << c.value;
    EXPECT_EQ(engine.GetHeight(), c.expectHeight) << c.options << " " << c.value;
  }

  TestEngine kept;
  Parse(kept, "SETLOGLEVEL:5;SETRESIZENOENLARGEMENT:1");
  FillPattern(kept, 640, 480);
  EXPECT_EQ(kept.Resize("800,600"), 0);
  std::vector<std::string> lines;
  // The last log line explains the skipped resize, and it is read here only because SETLOGLEVEL:5
  // was parsed above.
  kept.GetLogLines(lines);
  EXPECT_EQ(lines.back(),
            "The Resize import option has been specified with Width=800 and Height=600. However, the current size of "
            "the image is smaller than that (Width=640, Height=480), so no resize is necessary.");
}

// Sizes are read as C reads numbers: the leading number, else 0.
TEST(Resize, ReadsTheLeadingNumberOfEachSize) {
  const struct {
    const char* value;
    uint32_t expectWidth, expectHeight;
  } cases[] = {
      {"800px,600", 800, 600}, {"200.5,150.9", 200, 150}, {" 160 ,x", 160, 120}, {"abc,100", 100, 75},
      {"100,1e3", 1, 1}, {"+40,+30", 40, 30},
  };
  // "100,1e3" reads 100 and 1, and 400x300 fitted to 100x1 gives 1x1. "abc,100" reads a width of
  // 0, which takes the other side: a 100x100 box gives 100x75. " 160 ,x" gives a 160x160 box,
  // hence 160x120.
  for (const auto& c : cases) {
    TestEngine engine;
    FillPattern(engine, 400, 300);
    EXPECT_EQ(engine.Resize(c.value), 0) << c.value;
    EXPECT_EQ(engine.GetWidth(), c.expectWidth) << c.value;
    EXPECT_EQ(engine.GetHeight(), c.expectHeight) << c.value;
  }
  TestEngine metric;
  FillPattern(metric, 400, 400);
  // "254.9mm" reads 254 mm, which is 10 inches, or 300 pixels at 30 dpi. The 0 height takes the
  // same, so 400x400 becomes 300x300.
  EXPECT_EQ(metric.ResizeMetric("254.9mm,0,30dpi"), 0);  // 10 inches at 30 dpi
  EXPECT_EQ(metric.GetWidth(), 300u);
  EXPECT_EQ(metric.GetDpi(), 30);
  TestEngine canvas;
  FillPattern(canvas, 300, 400);
  // "4:3" reads its leading 4 as the first ratio part, so the ratio is 4 by 3.
  EXPECT_EQ(canvas.CanvasFormatWithColor("4:3,3"), 0);  // 4 by 3
  EXPECT_EQ(canvas.GetWidth(), 533u);
}

// The picture's own uniform margin is part of the picture: RESIZE gives the
// fitted size, whatever the picture holds.
TEST(Resize, GivesTheFittedSizeAndKeepsThePicturesOwnMargin) {
  const struct {
    uint32_t width, height;
    const char* value;
    uint32_t expectWidth, expectHeight;
  } cases[] = {
      {120, 90, "60,45", 60, 45},
      {1600, 1200, "306,300", 306, 229},  // the box's own fit would be 305 wide
      {90, 120, "50,50", 37, 50},
  };
  // 1600x1200 into 306x300 is width-limited: 306*1200/1600 = 229.5, truncated to 229. The white
  // corner and the dark centre show that the margin was scaled with the picture, not cut away.
  for (const auto& c : cases) {
    TestEngine engine;
    // White all round, a dark square in the middle.
    ASSERT_EQ(engine.Allocate(c.width, c.height, 24), 0);
    engine.Fill(0xFFFFFF);
    uint8_t* p = engine.GetPixels();
    for (uint32_t y = c.height / 3; y < 2 * c.height / 3; ++y)
      for (uint32_t x = c.width / 3; x < 2 * c.width / 3; ++x) std::memset(p + (size_t{y} * c.width + x) * 3, 0x20, 3);
    EXPECT_EQ(engine.Resize(c.value), 0) << c.value;
    EXPECT_EQ(engine.GetWidth(), c.expectWidth) << c.value;
    EXPECT_EQ(engine.GetHeight(), c.expectHeight) << c.value;
    EXPECT_EQ(PixelAt(engine, 0, 0), 0xFFFFFFu) << c.value;
    EXPECT_NE(PixelAt(engine, c.expectWidth / 2, c.expectHeight / 2), 0xFFFFFFu) << c.value;
  }
}

TEST(Resize, BadSizesAreRefusedWithoutTouchingTheImage) {
  // One size, both zero, negatives, no numbers, too large, and numbers beyond the integer range
  // are all refused, leaving the width at 40.
  for (const char* value : {"100", "0,0", "-5,100", "100,-2", "x,y", "200000,10", "99999999999,5", "5,-99999999999"}) {
    TestEngine engine;
    FillPattern(engine, 40, 30);
    EXPECT_EQ(engine.Resize(value), 1) << value;
    EXPECT_EQ(engine.GetWidth(), 40u) << value;
  }
}

TEST(ResizeMetric, ConvertsMillimetresAtTheDpiAndKeepsTheResolution) {
  TestEngine engine;
  FillPattern(engine, 2362, 1180);
  // 100 mm at 300 dpi is 100/25.4*300 = 1181.1, giving 1181. 50 mm gives 590.55, hence 590. The
  // new dpi is stored and marks metadata as needed.
  EXPECT_EQ(engine.ResizeMetric("100,50,300"), 0);  // fits 1181 x 590
  EXPECT_EQ(engine.GetWidth(), 1181u);
  EXPECT_EQ(engine.GetHeight(), 590u);
  EXPECT_EQ(engine.GetDpi(), 300);
  EXPECT_EQ(engine.GetXResolution(), 300.0);
  EXPECT_EQ(engine.GetResolutionUnit(), 1);
  EXPECT_TRUE(engine.IsMetadataNeeded());

  // A zero side takes the other; bad values change nothing.
  TestEngine square;
  FillPattern(square, 400, 400);
  // 254 mm at 10 dpi is 100 pixels, and the 0 width takes the same.
  EXPECT_EQ(square.ResizeMetric("0,254,10"), 0);
  EXPECT_EQ(square.GetWidth(), 100u);
  for (const char* value : {"100,50", "100,50,0", "100,50,-300", "100,50,x", "-10,50,300", "100000,1,99999",
                            "1,1,99999999999"}) {
    TestEngine bad;
    FillPattern(bad, 40, 30);
    EXPECT_EQ(bad.ResizeMetric(value), 1) << value;
    EXPECT_EQ(bad.GetWidth(), 40u) << value;
    // -1 is the dpi before any metric resize, so each refusal leaves it unset.
    EXPECT_EQ(bad.GetDpi(), -1) << value;
  }
}

TEST(Rotate, QuarterTurnsAndAnyAngle) {
  TestEngine quarter;
  FillPattern(quarter, 40, 30);
  const uint32_t topLeft = PixelAt(quarter, 0, 0);
  // A clockwise turn of 40x30 gives 30x40, with the old top-left at the new top-right, (29,0).
  EXPECT_EQ(quarter.Rotate("90"), 0);
  EXPECT_EQ(quarter.GetWidth(), 30u);
  EXPECT_EQ(quarter.GetHeight(), 40u);
  EXPECT_EQ(PixelAt(quarter, 29, 0), topLeft);  // clockwise

  TestEngine none;
  FillPattern(none, 40, 30);
  const std::string before = Pixels(none);
  EXPECT_EQ(none.Rotate("0"), 0);
  EXPECT_EQ(Pixels(none), before);

  TestEngine angle;
  FillPattern(angle, 40, 40);
  EXPECT_EQ(angle.Rotate("45,000000"), 0);
  // Any other angle grows the canvas to hold the turned corners, and the uncovered corner is
  // black.
  EXPECT_GT(angle.GetWidth(), 40u);
  EXPECT_EQ(PixelAt(angle, 0, 0), 0u);  // black background

  // -90 is any angle, not a quarter turn: the background shows at the edges.
  TestEngine negative;
  FillPattern(negative, 40, 30);
  EXPECT_EQ(negative.Rotate("-90"), 0);
  EXPECT_NE(negative.GetWidth(), 40u);

  TestEngine empty;
  EXPECT_EQ(empty.Rotate(""), 1);

  // A picture of the largest size turned by 45 degrees would pass the size
  // limits: refused before any memory is taken, the picture unchanged.
  TestEngine largest;
  ASSERT_EQ(largest.Allocate(16384, 16384, 1), 0);
  // 16384 turned 45 degrees needs about 16384*1.414 = 23170 pixels per side, so the turn is
  // refused.
  EXPECT_EQ(largest.Rotate("45"), 1);
  EXPECT_EQ(largest.GetWidth(), 16384u);
  EXPECT_EQ(largest.Rotate("90"), 0);  // a quarter turn keeps the size
}

TEST(SharpenAndBlur, TreatTheWholeImageOrTheRectangleTopLeftBottomRight) {
  for (bool sharpen : {true, false}) {
    TestEngine engine;
    FillPattern(engine, 300, 200);
    CImageObject before;
    ASSERT_EQ(before.CopyFrom(engine), 0);
    auto run = [&](const std::string& value) { return sharpen ? engine.Sharpen(value) : engine.Blur(value); };
    // After the first number come top 10, left 20, bottom 110 and right 220. Every pixel outside
    // must be untouched, and more than 1000 inside must change.
    EXPECT_EQ(run("3,10,20,110,220"), 0);
    int changedInside = 0;
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 300; ++x) {
        const bool inside = x >= 20 && x < 220 && y >= 10 && y < 110;
        if (!inside) {
          ASSERT_EQ(PixelAt(engine, x, y), PixelAt(before, x, y)) << x << "," << y;
        } else if (PixelAt(engine, x, y) != PixelAt(before, x, y)) {
          ++changedInside;
        }
      }
    EXPECT_GT(changedInside, 1000);
    // A single number treats the whole image, so the far corner changes as well.
    EXPECT_EQ(run("5"), 0);
    EXPECT_NE(PixelAt(engine, 299, 199), PixelAt(before, 299, 199));
    EXPECT_EQ(run(""), 1);
    // Rectangles beyond the image or turned inside out are the image
    // operation's to refuse; the command still counts as done.
    for (const char* value : {"3,-100,-100,99999,99999", "3,50,50,10,10", "200,0,0,10,10", "-5"})
      EXPECT_EQ(run(value), 0) << value;
    EXPECT_EQ(engine.GetWidth(), 300u);
  }
}

TEST(Flip, TakesTheFirstCharacter) {
  const struct {
    const char* value;
    int dx, dy;  // where the top-left pixel goes: 0 stays, 1 to the far side
  } cases[] = {{"horizontal", 1, 0}, {"h", 1, 0}, {"V", 0, 1}, {"x", 0, 0}};
  for (const auto& c : cases) {
    TestEngine engine;
    FillPattern(engine, 7, 5);
    const uint32_t topLeft = PixelAt(engine, 0, 0);
    EXPECT_EQ(engine.Flip(c.value), 0);
    EXPECT_EQ(PixelAt(engine, c.dx ? 6 : 0, c.dy ? 4 : 0), topLeft) << c.value;
  }
  TestEngine engine;
  EXPECT_EQ(engine.Flip(""), 1);
}

// Pixel transforms for building the stored form of an upright picture.
using Transform = std::function<void(CImageObject&)>;
// Flip(1) mirrors left to right, Flip(2) turns upside down, and Rotate90 takes clockwise degrees.
void Mirror(CImageObject& image) { image.Flip(1); }
void UpsideDown(CImageObject& image) { image.Flip(2); }
void Clockwise(CImageObject& image) { image.Rotate90(90); }
void CounterClockwise(CImageObject& image) { image.Rotate90(270); }

// For each orientation, the stored form is built and AutoOrientation("1") must give back the
// upright 6x4 pixels byte for byte. -1, meaning no orientation, and 1 leave the picture as it is.
TEST(AutoOrientation, TurnsTheStoredPictureUprightByTheExifOrientation) {
  // For each orientation: how a camera stores an upright picture (the undo
  // of the turn the orientation asks for).
  const struct {
    int orientation;
    std::vector<Transform> stored;
  } cases[] = {
      {-1, {}},
      {1, {}},
      {2, {Mirror}},
      {3, {Mirror, UpsideDown}},
      {4, {UpsideDown}},
      {5, {Mirror, CounterClockwise}},
      {6, {CounterClockwise}},
      {7, {Mirror, Clockwise}},
      {8, {Clockwise}},
  };
  CImageObject upright;
  FillPattern(upright, 6, 4);
  for (const auto& c : cases) {
    TestEngine engine;
    ASSERT_EQ(engine.CopyFrom(upright), 0);
    // Transforms apply in list order: orientation 5 mirrors first, then turns counter-clockwise.
    for (const Transform& t : c.stored) t(engine);
    engine.SetExifOrientation(c.orientation);
    EXPECT_EQ(engine.AutoOrientation("1"), 0);
    EXPECT_EQ(engine.GetWidth(), 6u) << c.orientation;
    EXPECT_EQ(Pixels(engine), Pixels(upright)) << c.orientation;
  }
  TestEngine engine;
  EXPECT_EQ(engine.AutoOrientation(""), 1);
}

TEST(AddVariable, StoresExactlyANameAndAValue) {
  TestEngine engine;
  Parse(engine, "SETLOGLEVEL:5");
  // The name is stored wrapped as $(Client). A second value for the same name replaces the first,
  // so one variable remains. A value with more than one comma, or with none, is refused and adds
  // nothing.
  EXPECT_EQ(engine.AddVariable("Client,Smith"), 0);
  EXPECT_EQ(engine.AddVariable("Client,Jones"), 0);
  ASSERT_NE(engine.GetVariables().Find("$(Client)"), nullptr);
  EXPECT_EQ(*engine.GetVariables().Find("$(Client)"), "Jones");
  std::vector<std::string> lines;
  engine.GetLogLines(lines);
  EXPECT_EQ(lines.back(), "Replace variables: Variable '$(Client)' contain 'Jones'");
  EXPECT_EQ(engine.AddVariable("Client,Smith,Jones"), 1);
  EXPECT_EQ(engine.AddVariable("Client"), 1);
  EXPECT_EQ(engine.GetVariables().size(), 1u);
}

}  // namespace
