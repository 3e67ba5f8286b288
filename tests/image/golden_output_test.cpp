// The pixels of the filters and of every resize method, on odd sizes and
// every depth, checked against digests recorded from the straightforward
// implementations these paths replaced. A faster path must give the same
// bytes.
//
// After a change that is meant to alter results, rewrite the record with
//   PVL_WRITE_GOLDEN=1 build/bin/image_tests --gtest_filter='GoldenOutput*'
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "image/image_object.h"
#include "tests/image/pixel_test_images.h"
#include "tests/support/golden_record.h"

namespace {

using pvl::test::TestImage;

const std::string kRecord = PVL_SOURCE_DIR "/tests/image/golden/pixel_ops.txt";

using pvl::test::Fnv1a;

// Pixels, palette and size: everything a caller sees of the result.
uint64_t Digest(const CImageObject& image) {
  uint64_t h = Fnv1a(image.GetPixels(), image.GetBufferSize());
  const uint32_t facts[] = {image.GetWidth(), image.GetHeight(), image.GetBitsPerPixel(), image.GetPaletteSize()};
  h = Fnv1a(facts, sizeof facts, h);
  if (image.GetBitsPerPixel() <= 8)
    h = Fnv1a(image.GetPalette(), sizeof(CImageObject::PaletteEntry) * 256, h);
  return h;
}

// Noise over gradients, with runs of black and white so that clamping and
// the 1-bit thresholds are exercised.
struct Noise {
  uint32_t state;
  uint8_t Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  }
};

void MakeSource(TestImage& image, uint32_t w, uint32_t h, uint32_t bits, uint32_t seed) {
  Noise n{seed};
  image.Allocate(w, h, bits);
  const size_t row = image.GetBytesPerRow();
  for (uint32_t y = 0; y < h; ++y)
    for (size_t i = 0; i < row; ++i) {
      uint8_t v = n.Next();
      if ((y / 3) % 4 == 1) v = (i / 5) % 2 ? 255 : 0;        // hard edges
      else if ((y / 3) % 4 == 2) v = static_cast<uint8_t>(v / 8 + i * 7);  // gradient with noise
      image.GetPixels()[y * row + i] = v;
    }
  if (bits <= 8) {
    const uint32_t size = bits == 1 ? 2 : 200;  // some indices point past the palette's end
    for (uint32_t i = 0; i < 256; ++i)
      image.GetPalette()[i] = {n.Next(), n.Next(), n.Next(), 255};
    image.SetPaletteSize(size);
  }
}

std::map<std::string, uint64_t> ComputeAll() {
  std::map<std::string, uint64_t> out;
  struct Dim {
    uint32_t w, h;
  };
  const Dim filterSizes[] = {{1, 1}, {1, 6}, {7, 1}, {2, 2}, {3, 5}, {33, 17}, {130, 3}};
  const int levels[] = {-7, 0, 1, 13, 50, 99, 100, 260};
  for (const Dim d : filterSizes)
    for (const int level : levels)
      for (const bool sharpen : {true, false}) {
        TestImage image;
        MakeSource(image, d.w, d.h, 24, d.w * 131 + d.h);
        const int32_t rc = sharpen ? image.Sharpen(level) : image.Blur(level);
        std::ostringstream name;
        name << (sharpen ? "sharpen" : "blur") << '/' << d.w << 'x' << d.h << '/' << level;
        out[name.str()] = Digest(image) ^ static_cast<uint64_t>(rc);
      }
  // Rectangles inside, across the edges and of one pixel.
  const CImageObject::Rect rects[] = {{3, 2, 20, 11}, {-4, -4, 9, 40}, {30, 0, 99, 17}, {5, 5, 6, 6}, {0, 16, 33, 17}};
  for (const auto& r : rects)
    for (const bool sharpen : {true, false}) {
      TestImage image;
      MakeSource(image, 33, 17, 24, 77);
      const int32_t rc = sharpen ? image.SharpenRect(64, r) : image.BlurRect(64, r);
      std::ostringstream name;
      name << (sharpen ? "sharpenrect/" : "blurrect/") << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
      out[name.str()] = Digest(image) ^ static_cast<uint64_t>(rc);
    }

  struct Change {
    Dim from, to;
  };
  const Change changes[] = {{{37, 23}, {11, 7}}, {{13, 9}, {31, 20}}, {{37, 9}, {12, 20}}, {{5, 3}, {1, 1}},
                            {{1, 1}, {3, 2}},   {{13, 1}, {5, 3}},   {{301, 7}, {40, 6}}};
  for (const uint32_t bits : {1u, 8u, 24u, 32u})
    for (const bool grey : {false, true}) {
      if (grey && bits != 1) continue;
      for (int method = 0; method <= 19; ++method) {
        uint64_t h = 0;
        for (const Change& c : changes) {
          TestImage source;
          MakeSource(source, c.from.w, c.from.h, bits, c.from.w * 7 + c.from.h + bits);
          CImageObject result;
          const int32_t rc = result.Resize(source, c.to.w, c.to.h, method, grey);
          h = Fnv1a(&rc, sizeof rc, h ^ (result.IsValid() ? Digest(result) : 0));
        }
        std::ostringstream name;
        name << "resize/" << bits << (grey ? "grey" : "") << "/m" << method;
        out[name.str()] = h;
      }
    }
  return out;
}

TEST(GoldenOutput, FiltersAndResizeMethodsGiveTheRecordedPixels) {
  const std::map<std::string, uint64_t> now = ComputeAll();
  pvl::test::ExpectRecordedDigests(kRecord, now);
}

}  // namespace
