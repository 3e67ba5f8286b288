/*
 * Checks two encoders against readers that do not share their code. EncodeIco output is decoded by
 * a pixbuf reader back to the exact RGBA input at three sizes, and EncodeIco refuses a width of
 * 257. EncodePsp output is walked by ParsePsp, a small reader of the version-3 block layout, and
 * must rebuild the same RGBA, while exiftool confirms the header fields. Rgba supplies the input
 * from TestPixels, with an alpha that cycles through clear, half and opaque.
 */
#include "platform/metadata/icon_writers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "tests/platform/metadata/test_files.h"
#include "tests/support/temp_dir.h"

namespace {

// RGBA test pixels with some transparent and half-transparent ones.
std::vector<uint8_t> Rgba(uint32_t w, uint32_t h, bool withAlpha) {
  std::vector<uint8_t> out;
  const auto rgb = pvl::test::TestPixels(static_cast<int>(w), static_cast<int>(h));
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    out.insert(out.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
    // Alpha cycles by pixel index: i % 3 gives 0, 128, 255. Without alpha every pixel is 255.
    out.push_back(withAlpha ? static_cast<uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255) : 255);
  }
  return out;
}

TEST(IconWriters, IcoReadBackByAnIndependentReader) {
  pvl::test::TempDir dir;
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{16, 16}, {37, 5}, {256, 256}}) {
    SCOPED_TRACE(w);
    const auto rgba = Rgba(w, h, true);
    auto ico = pvl::metadata::EncodeIco(rgba.data(), w, h);
    ASSERT_TRUE(ico.has_value());
    const std::string path = dir.write("a.ico", *ico);
    int rw = 0, rh = 0;
    const auto back = pvl::test::PixbufRgba(path, rw, rh);
    ASSERT_EQ(rw, static_cast<int>(w));
    ASSERT_EQ(rh, static_cast<int>(h));
    // The comparison is exact, including the colour bytes of clear and half-clear pixels.
    EXPECT_TRUE(back == rgba);
  }
  const auto big = Rgba(257, 1, false);
  // 256 is the widest size the test accepts; one more must yield no file.
  EXPECT_FALSE(pvl::metadata::EncodeIco(big.data(), 257, 1).has_value());
}

// Walks the blocks of a PSP file of version 3 and inflates the layer's
// channels, following the published layout.
struct PspRead {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Little-endian read. The top byte is widened to uint32_t before the shift by 24 so the shift
// stays unsigned.
uint32_t U32(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// A 32-byte signature and a version of 3 are followed by blocks from offset 36. Each block header
// is 14 bytes: "~BK\0", a 2-byte id, a 4-byte initial length and a 4-byte total length. Its data
// starts at pos + 14, and the next block follows the total length.
PspRead ParsePsp(const std::string& b) {
  PspRead r;
  EXPECT_EQ(b.compare(0, 32, std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32)), 0);
  EXPECT_EQ(U16(b, 32), 3);
  size_t at = 36;
  auto header = [&](size_t pos, uint16_t& id, uint32_t& init, uint32_t& total) {
    EXPECT_EQ(b.compare(pos, 4, std::string("~BK\0", 4)), 0);
    id = U16(b, pos + 4), init = U32(b, pos + 6), total = U32(b, pos + 10);
  };
  while (at < b.size()) {
    uint16_t id;
    uint32_t init, total;
    header(at, id, init, total);
    const size_t data = at + 14;
    if (id == 0) {
      EXPECT_EQ(init, 38u);
      r.width = U32(b, data), r.height = U32(b, data + 4);
      // The buffer is pre-filled with 255, so pixels stay opaque when no mask channel arrives.
      r.rgba.assign(size_t(r.width) * r.height * 4, 255);
    } else if (id == 3) {
      uint16_t layerId;
      uint32_t layerInit, layerTotal;
      header(data, layerId, layerInit, layerTotal);
      EXPECT_EQ(layerId, 4);
      EXPECT_EQ(layerInit, 375u);
      size_t ch = data + 14 + layerInit;
      while (ch < data + 14 + layerTotal) {
        uint16_t chId;
        uint32_t chInit, chTotal;
        header(ch, chId, chInit, chTotal);
        EXPECT_EQ(chId, 5);
        // The channel's initial part holds the compressed size, the plain size, the bitmap type
        // and the channel type. The zlib data starts after that initial part.
        const uint32_t packed = U32(b, ch + 14), plain = U32(b, ch + 18);
        const uint16_t bitmap = U16(b, ch + 22), channel = U16(b, ch + 24);
        std::vector<uint8_t> plane(plain);
        uLongf size = plain;
        EXPECT_EQ(uncompress(plane.data(), &size, reinterpret_cast<const Bytef*>(b.data() + ch + 14 + chInit), packed),
                  Z_OK);
        // Bitmap 1 is the mask and goes to alpha. Otherwise channel 1, 2 or 3 goes to index
        // channel - 1; for example, 2 lands in green at index 1.
        const int component = bitmap == 1 ? 3 : channel - 1;
        // The bound stops a plane longer than the picture from writing past the buffer.
        for (size_t i = 0; i < plane.size() && i * 4 < r.rgba.size(); ++i) r.rgba[i * 4 + component] = plane[i];
        ch += 14 + chTotal;
      }
    }
    at = data + total;
  }
  return r;
}

TEST(IconWriters, PspHoldsTheLayerAndItsMask) {
  pvl::test::TempDir dir;
  // false gives a fully opaque picture; true gives a picture with a mask.
  for (bool alpha : {false, true}) {
    const auto rgba = Rgba(21, 9, alpha);
    auto psp = pvl::metadata::EncodePsp(rgba.data(), 21, 9);
    ASSERT_TRUE(psp.has_value());
    const PspRead r = ParsePsp(*psp);
    EXPECT_EQ(r.width, 21u);
    EXPECT_EQ(r.height, 9u);
    EXPECT_TRUE(r.rgba == rgba);
    // An independent reader agrees on the header.
    const std::string path = dir.write("a.psp", *psp);
    const std::string info = pvl::test::CommandOutput("exiftool -s -s -s -ImageWidth -ImageHeight -BitsPerSample -Compression '" + path + "'");
    // exiftool reads 24 bits per sample and LZ77 compression.
    EXPECT_EQ(info, "21\n9\n24\nLZ77\n");
  }
}

}  // namespace
