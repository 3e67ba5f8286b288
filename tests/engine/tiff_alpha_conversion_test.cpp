// TIFF pages with alpha (grey or RGB, 8 or 16 bits a sample, the colours
// stored as they are or multiplied by alpha, in strips, planes or tiles)
// keep their colours and their alpha through every conversion to a format
// that holds alpha and through turns, as ImageMagick reads the source.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "tests/engine/engine_library.h"
#include "tests/support/command_output.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::Engine;

constexpr const char* kImageMagick = "/usr/bin/convert-im6.q16";
constexpr uint32_t kWidth = 33, kHeight = 18;  // tiles of 16 x 16 leave part tiles at both edges

enum class Layout { kStrips, kPlanes, kTiles };

struct AlphaPage {
  uint16_t bits = 8;
  bool grey = false;
  bool associated = false;
  Layout layout = Layout::kStrips;
};

std::string NameOf(const AlphaPage& page) {
  const char* layouts[] = {"strips", "planes", "tiles"};
  return std::string(page.grey ? "grey" : "rgb") + std::to_string(page.bits) +
         (page.associated ? "-associated-" : "-unassociated-") + layouts[static_cast<int>(page.layout)];
}

// The page's samples, pixel after pixel: colours then alpha. Each row runs
// alpha from 0 to full once; the colours are ramps. Associated alpha stores
// the colours multiplied by it, rounded, as writers do.
std::vector<uint16_t> SamplesOf(const AlphaPage& page) {
  const uint32_t max = (1u << page.bits) - 1, colours = page.grey ? 1 : 3;
  std::vector<uint16_t> samples;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t alpha = (x + y) % kWidth * max / (kWidth - 1);
      const uint32_t colour[3] = {page.grey ? (x * 3 + y * 7) % 32 * max / 31 : y * max / (kHeight - 1),
                                  x * max / (kWidth - 1), (x * 5 + y * 11) % 16 * max / 15};
      for (uint32_t c = 0; c < colours; ++c)
        samples.push_back(static_cast<uint16_t>(page.associated ? (colour[c] * alpha + max / 2) / max : colour[c]));
      samples.push_back(static_cast<uint16_t>(alpha));
    }
  return samples;
}

// The samples of the pixels in [x0, x0 + w) x [y0, y0 + h) of one plane
// (plane < 0: every sample), packed as the page stores them; pixels past
// the picture's edge are 0.
std::vector<uint8_t> Packed(const AlphaPage& page, const std::vector<uint16_t>& samples, int plane, uint32_t x0,
                            uint32_t y0, uint32_t w, uint32_t h) {
  const uint32_t spp = page.grey ? 2 : 4;
  std::vector<uint8_t> out;
  for (uint32_t y = y0; y < y0 + h; ++y)
    for (uint32_t x = x0; x < x0 + w; ++x)
      for (uint32_t s = 0; s < spp; ++s) {
        if (plane >= 0 && s != static_cast<uint32_t>(plane)) continue;
        const uint16_t v = x < kWidth && y < kHeight ? samples[(size_t{y} * kWidth + x) * spp + s] : 0;
        if (page.bits == 8) {
          out.push_back(static_cast<uint8_t>(v));
        } else {
          out.push_back(static_cast<uint8_t>(v));  // libtiff writes host order (little-endian here)
          out.push_back(static_cast<uint8_t>(v >> 8));
        }
      }
  return out;
}

// Writes the pages, one directory each, with libtiff.
void WriteAlphaTiff(const std::string& path, const std::vector<AlphaPage>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const AlphaPage& page : pages) {
    const uint16_t spp = page.grey ? 2 : 4;
    const uint16_t extra = page.associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 page.layout == Layout::kPlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.layout == Layout::kPlanes ? COMPRESSION_NONE : COMPRESSION_LZW);
    const std::vector<uint16_t> samples = SamplesOf(page);
    if (page.layout == Layout::kTiles) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
      for (uint32_t y = 0; y < kHeight; y += 16)
        for (uint32_t x = 0; x < kWidth; x += 16) {
          std::vector<uint8_t> tile = Packed(page, samples, -1, x, y, 16, 16);
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
        }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
      const int planes = page.layout == Layout::kPlanes ? spp : 1;
      for (int p = 0; p < planes; ++p) {
        std::vector<uint8_t> strip = Packed(page, samples, planes == 1 ? -1 : p, 0, 0, kWidth, kHeight);
        ASSERT_GE(TIFFWriteEncodedStrip(tif, static_cast<uint32_t>(p), strip.data(), static_cast<tmsize_t>(strip.size())),
                  0);
      }
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// Every picture of a file as ImageMagick reads it, after the operations,
// as RGBA read at 16 bits a channel and rounded to 8.
std::vector<uint8_t> ReadByImageMagick(const std::string& path, const std::string& operations = "") {
  const std::string wide =
      pvl::test::CommandOutput(std::string(kImageMagick) + " '" + path + "' " + operations + " -depth 16 rgba:-");
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i + 1 < wide.size(); i += 2)
    rgba.push_back(static_cast<uint8_t>(((uint8_t(wide[i]) | uint8_t(wide[i + 1]) << 8) + 128) / 257));
  return rgba;
}

// The first pixel whose alpha differs or whose colours differ by more than
// `slack`, as text; empty when there is none. A colour taken back out of
// associated alpha may round either way.
std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int slack) {
  if (ours.size() != theirs.size())
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
  for (size_t i = 0; i < ours.size(); i += 4) {
    bool same = ours[i + 3] == theirs[i + 3];
    for (size_t c = 0; c < 3; ++c) same = same && std::abs(int(ours[i + c]) - int(theirs[i + c])) <= slack;
    if (!same) {
      std::string text = "pixel " + std::to_string(i / 4) + ": ours";
      for (size_t c = 0; c < 4; ++c) text += " " + std::to_string(ours[i + c]);
      text += ", reference";
      for (size_t c = 0; c < 4; ++c) text += " " + std::to_string(theirs[i + c]);
      return text;
    }
  }
  return "";
}

// For each pixel whether its alpha is at most `limit`.
std::vector<bool> Transparency(const std::vector<uint8_t>& rgba, int limit) {
  std::vector<bool> clear;
  for (size_t i = 3; i < rgba.size(); i += 4) clear.push_back(rgba[i] <= limit);
  return clear;
}

class TiffAlphaConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Engine().ConvertImage, nullptr) << ::dlerror();
    ASSERT_EQ(::access(kImageMagick, X_OK), 0) << "ImageMagick is needed (scripts/packages/imaging.txt)";
  }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// Every kind of page, converted to PNG, TIFF and TGA of 32 bits (public
// numbers 25, 26, 27): each pixel keeps the reference's alpha and colours.
// As GIF (21) a pixel is transparent exactly where the reference's alpha is
// at most 64; its colours are quantized and not compared.
TEST_F(TiffAlphaConversion, EveryAlphaFormatKeepsColoursAndAlpha) {
  const struct {
    int number;
    const char* extension;
  } targets[] = {{25, "png"}, {26, "tif"}, {27, "tga"}, {21, "gif"}};
  int n = 0;
  for (uint16_t bits : {8, 16})
    for (bool grey : {false, true})
      for (bool associated : {false, true})
        for (Layout layout : {Layout::kStrips, Layout::kPlanes, Layout::kTiles}) {
          const AlphaPage page{bits, grey, associated, layout};
          const std::string source = dir_.file(NameOf(page) + ".tif");
          WriteAlphaTiff(source, {page});
          // ImageMagick reads the alpha plane of grey stored plane by plane
          // as a colour: there the same page in strips is the reference.
          AlphaPage inStrips = page;
          inStrips.layout = Layout::kStrips;
          const std::string referenceFile =
              grey && layout == Layout::kPlanes ? dir_.file(NameOf(inStrips) + ".tif") : source;
          if (referenceFile != source) WriteAlphaTiff(referenceFile, {inStrips});
          const std::vector<uint8_t> reference = ReadByImageMagick(referenceFile);
          ASSERT_EQ(reference.size(), size_t{kWidth} * kHeight * 4) << NameOf(page);
          for (const auto& target : targets) {
            SCOPED_TRACE(NameOf(page) + " to " + std::to_string(target.number));
            const std::string out = dir_.file("out" + std::to_string(n++) + "." + target.extension);
            ASSERT_EQ(Engine().ConvertImage(source.c_str(), out.c_str(), target.number, ""), 0);
            if (target.number == 21) {
              EXPECT_EQ(Transparency(ReadByImageMagick(out), 0), Transparency(reference, 64));
            } else {
              EXPECT_EQ(FirstDifference(ReadByImageMagick(out), reference, associated ? 1 : 0), "");
            }
          }
        }
}

// A two-page TIFF of 8-bit pages with associated alpha, turned each way:
// both pages come out as ImageMagick turns them, not darkened where they
// are partly transparent.
TEST_F(TiffAlphaConversion, TurnsOfAssociatedAlphaPagesKeepTheirColours) {
  const std::string source = dir_.file("pages.tif");
  WriteAlphaTiff(source, {{8, false, true, Layout::kStrips}, {8, true, true, Layout::kTiles}});
  const struct {
    int mode;
    const char* operation;
  } modes[] = {{PVL_TURN_CLOCKWISE, "-rotate 90"},
               {PVL_TURN_COUNTERCLOCKWISE, "-rotate -90"},
               {PVL_FLIP_VERTICAL, "-flip"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.operation);
    const std::vector<uint8_t> expected = ReadByImageMagick(source, m.operation);
    ASSERT_EQ(expected.size(), size_t{kWidth} * kHeight * 4 * 2);
    const std::string target = dir_.file("turned" + std::to_string(m.mode) + ".tif");
    ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), m.mode, 0, 0, 1, ""), 0);
    EXPECT_EQ(FirstDifference(ReadByImageMagick(target), expected, 1), "");
  }
}

}  // namespace
