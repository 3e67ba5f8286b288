// PNG files whose text chunks inflate to far more than the files hold: the
// size query reads the header alone, and a turn or a resize reads the
// texts within their budget, each in a child under a processor-time limit,
// with the picture's own size and pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"
#include "tests/engine/engine_library.h"
#include "tests/support/limited_child_run.h"
#include "tests/support/png_chunks.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::Engine;

// A few seconds: the files cost well under one; before, minutes.
constexpr unsigned kCpuSeconds = pvl::test::kAddressSanitizer ? 20 : 4;
constexpr uint32_t kWidth = 3, kHeight = 2;

// A 3 x 2 picture with a colour of its own in every pixel, RGB rows.
std::vector<uint8_t> Pixels() {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(20 + 37 * i);
  return rgb;
}

std::string PlainPng() {
  IS40_ClearPNGOutputText();
  MemoryDest dest;
  const std::vector<uint8_t> rgb = Pixels();
  EXPECT_EQ(IS40_WritePNG(dest, rgb.data(), kWidth, kHeight, 8, kWidth * 3, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

// The file's pixels as RGB rows; empty when it does not read.
std::vector<uint8_t> ReadRgb(const std::string& path, uint32_t& width, uint32_t& height) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return {};
  GlobalBlock pixels = IS40_ReadPNG(*source, width, height, 24, nullptr);
  if (!pixels) return {};
  std::vector<uint8_t> rgb;
  const auto* bytes = static_cast<const uint8_t*>(pixels.get());
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = bytes + RowBytes(width, 24) * y + size_t{x} * 3;
      rgb.insert(rgb.end(), p, p + 3);
    }
  return rgb;
}

struct Bomb {
  std::string name;
  std::string bytes;
};

// One chunk of 61 KB of zeros inflating to 60 MiB, as a compressed text or
// a compressed international text, count times, before or after the image
// data.
Bomb MakeBomb(const std::string& plain, const std::string& type, int count, bool afterImageData) {
  static const std::string zeros = pvl::test::ZlibOfZeros(60u << 20);
  const std::string chunk = type == "zTXt"
                                ? pvl::test::PngChunk("zTXt", std::string("Comment\0\0", 9) + zeros)
                                : pvl::test::PngChunk("iTXt", std::string("Comment\0\1\0en\0Kommentar\0", 23) + zeros);
  const std::vector<std::string> chunks(static_cast<size_t>(count), chunk);
  return {type + " x" + std::to_string(count) + (afterImageData ? " after" : " before"),
          afterImageData ? pvl::test::PngWithChunksAtEnd(plain, chunks) : pvl::test::PngWithChunks(plain, chunks)};
}

class PngTextCost : public ::testing::Test {
 protected:
  pvl::test::TempDir dir_;
  pvl::test::PrivateRegistry registry_;
  const std::string plain_ = PlainPng();

  void ExpectQuick(const pvl::test::ChildRun& run) {
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.result << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.residentGrowth, uint64_t{192} << 20);
  }
};

TEST_F(PngTextCost, SizeQueryReadsTheHeaderAlone) {
  using Dimension = int (*)(const char*, int*, int*, int*, int*, int*);
  const auto dimension = reinterpret_cast<Dimension>(::dlsym(Engine().handle, "GetImageDimension"));
  ASSERT_NE(dimension, nullptr);
  for (const int count : {1, 5, 60}) {
    const Bomb bomb = MakeBomb(plain_, "zTXt", count, false);
    SCOPED_TRACE(bomb.name);
    if (count == 1) EXPECT_NEAR(static_cast<double>(bomb.bytes.size()), 61250, 300);
    const std::string path = dir_.write("bomb.png", bomb.bytes);
    ExpectQuick(pvl::test::RunLimited(
        [&] {
          int width = 0, height = 0, bits = 0, x = 0, y = 0;
          if (dimension(path.c_str(), &width, &height, &bits, &x, &y) != 1) return 1;
          return width == int{kWidth} && height == int{kHeight} && bits == 24 ? 0 : 2;
        },
        pvl::test::kOneGigabyte, kCpuSeconds));
  }
}

TEST_F(PngTextCost, TurnAndResizeReadTheTextsWithinTheirBudget) {
  const std::vector<uint8_t> source = Pixels();
  // Turned clockwise: the bottom row becomes the first column.
  std::vector<uint8_t> turned;
  for (uint32_t y = 0; y < kWidth; ++y)
    for (uint32_t x = 0; x < kHeight; ++x) {
      const uint8_t* p = &source[(size_t{kHeight - 1 - x} * kWidth + y) * 3];
      turned.insert(turned.end(), p, p + 3);
    }
  const std::string plainPath = dir_.write("plain.png", plain_);
  const std::string plainResized = dir_.file("plain-resized.png");
  ASSERT_EQ(Engine().ProcessImage(plainPath.c_str(), plainResized.c_str(), "RESIZE:100,100"), 0);
  uint32_t resizedWidth = 0, resizedHeight = 0;
  const std::vector<uint8_t> resized = ReadRgb(plainResized, resizedWidth, resizedHeight);
  ASSERT_FALSE(resized.empty());

  for (const char* type : {"zTXt", "iTXt"})
    for (const bool after : {false, true}) {
      const Bomb bomb = MakeBomb(plain_, type, 60, after);
      SCOPED_TRACE(bomb.name);
      ASSERT_GT(bomb.bytes.size(), 3600000u);
      const std::string path = dir_.write("bomb.png", bomb.bytes);
      const std::string out = dir_.file("out.png");
      ExpectQuick(pvl::test::RunLimited(
          [&] {
            uint32_t width = 0, height = 0;
            if (Engine().RotatePVLImage(path.c_str(), out.c_str(), 0, 0, 0, 0, "") != 0) return 1;
            if (ReadRgb(out, width, height) != turned || width != kHeight || height != kWidth) return 2;
            if (Engine().ProcessImage(path.c_str(), out.c_str(), "RESIZE:100,100") != 0) return 3;
            if (ReadRgb(out, width, height) != resized || width != resizedWidth || height != resizedHeight) return 4;
            return 0;
          },
          pvl::test::kOneGigabyte, kCpuSeconds));
    }
}

}  // namespace
