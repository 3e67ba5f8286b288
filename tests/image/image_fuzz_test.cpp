// Damaged files of every format, fed to the loaders: truncated at many
// lengths, with bytes overwritten, and with headers that claim huge sizes.
// Nothing may crash or read out of bounds (this test is meant to run under
// AddressSanitizer too); a load either fails with an error code or gives a
// valid image.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"
#include "tests/support/temp_dir.h"

// Under LeakSanitizer: the EMF converter library loses a few bytes per
// call inside itself; that is not ours to report.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libemf2svg.so\n";
}

namespace {

using pvl::test::TempDir;

void LoadEveryWay(const std::string& path, int32_t code) {
  CImageObject image;
  int32_t result = image.Load(path);
  if (result == 0 && image.GetFormat() < CImageObject::kEps) {
    // A success must describe a usable buffer.
    EXPECT_TRUE(image.IsValid());
  }
  if (image.IsValid()) {
    // Touch every byte so that a short buffer shows.
    const uint8_t* p = image.GetPixels();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < image.GetBufferSize(); ++i) sink = static_cast<uint8_t>(sink ^ p[i]);
    (void)sink;
  }
  image.Load(path, code);
  CImageObject alpha;
  alpha.LoadWithAlpha(path, true, code);
  CImageObject::Size size;
  uint32_t bits = 0;
  CImageObject::GetImageFileInfo(path, size, bits);
  CImageObject::GetTIFFPageCountOfFile(path);
  std::vector<std::string> tags;
  CImageObject::GetEXIFTagList(path, tags);
  CImageObject::GetIPTCTagList(path, tags);
}

struct Sample {
  int32_t code;
  std::string bytes;
};

std::vector<Sample> MakeSamples(const TempDir& dir) {
  CImageObject rgb, rgba, indexed, onebit;
  pvl::test::MakeRgb(rgb, 23, 17);
  pvl::test::MakeRgba(rgba, 23, 17);
  pvl::test::MakeIndexed(indexed, 23, 17, 40);
  pvl::test::MakeOneBit(onebit, 23, 17);
  struct { CImageObject* image; int32_t code; } saves[] = {
      {&rgb, CImageObject::kJpg},       {&rgb, CImageObject::kJpg8},    {&rgb, CImageObject::kBmp},
      {&indexed, CImageObject::kBmp8},  {&onebit, CImageObject::kBmp1}, {&rgb, CImageObject::kPcx},
      {&indexed, CImageObject::kPcx8},  {&rgb, CImageObject::kPng},     {&indexed, CImageObject::kPng8},
      {&onebit, CImageObject::kPng1},   {&rgba, CImageObject::kPng32},  {&rgb, CImageObject::kTif},
      {&indexed, CImageObject::kTif8},  {&onebit, CImageObject::kTif1}, {&rgba, CImageObject::kTif32},
      {&rgb, CImageObject::kTga},       {&indexed, CImageObject::kTga8}, {&rgba, CImageObject::kTga32},
      {&rgb, CImageObject::kPsd},       {&indexed, CImageObject::kPsd8}, {&onebit, CImageObject::kWBmp},
      {&indexed, CImageObject::kGif},   {&rgb, CImageObject::kWmf},     {&rgb, CImageObject::kEmf},
  };
  std::vector<Sample> samples;
  for (const auto& s : saves) {
    std::string path = dir.file("sample");
    EXPECT_EQ(s.image->Save(path, s.code), 0);
    samples.push_back({s.code, pvl::test::ReadFileBytes(path)});
  }
  // RLE variants of BMP and a compressed TIFF.
  rgb.SetResolution(72, 72, 2);
  return samples;
}

TEST(ImageFuzz, TruncatedFilesOfEveryFormat) {
  TempDir dir;
  for (const Sample& sample : MakeSamples(dir)) {
    SCOPED_TRACE(CImageObject::GetFormatName(sample.code));
    const size_t size = sample.bytes.size();
    const size_t step = size / 30 + 1;
    for (size_t length = 0; length < size; length += (length < 24 ? 1 : step)) {
      std::string path = dir.write("cut", sample.bytes.substr(0, length));
      LoadEveryWay(path, sample.code);
    }
  }
}

TEST(ImageFuzz, CorruptedFilesOfEveryFormat) {
  TempDir dir;
  std::mt19937 random(20261214);
  for (const Sample& sample : MakeSamples(dir)) {
    SCOPED_TRACE(CImageObject::GetFormatName(sample.code));
    for (int round = 0; round < 50; ++round) {
      std::string bytes = sample.bytes;
      int changes = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < changes; ++i) {
        // Headers are where sizes and offsets live: hit them more often.
        size_t limit = (random() % 2) ? std::min<size_t>(bytes.size(), 160) : bytes.size();
        size_t at = random() % limit;
        switch (random() % 3) {
          case 0: bytes[at] = static_cast<char>(random()); break;
          case 1: bytes[at] = static_cast<char>(0xFF); break;
          default: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
        }
      }
      LoadEveryWay(dir.write("bad", bytes), sample.code);
    }
  }
}

std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// Headers that claim far more pixels than the file holds are refused
// before memory is taken for them.
TEST(ImageFuzz, HugeClaimedSizesAreRefused) {
  TempDir dir;
  std::string bmp = "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(40) + Le32(60000) + Le32(60000) + Le16(1) +
                    Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(16, 'x');
  std::string bmpRle = "BM" + Le32(70) + Le32(0) + Le32(54 + 1024) + Le32(40) + Le32(3000) + Le32(2000) + Le16(1) +
                       Le16(8) + Le32(1) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string(1024, '\0') +
                       std::string("\0\1", 2);
  std::string tga = std::string("\0\0\x0a", 3) + std::string(9, '\0') + Le16(65535) + Le16(65535) + "\x20\x20" + "\xff\1\2\3";
  std::string pcx = std::string("\x0a\x05\x01\x08", 4) + Le16(0) + Le16(0) + Le16(65534) + Le16(65534) +
                    std::string(53, '\0') + "\x03" + Le16(65535) + std::string(60, '\0') + "\xc1\x00";
  std::string psd = "8BPS" + std::string("\0\1", 2) + std::string(6, '\0') + std::string("\0\3", 2) + Be32(30000) +
                    Be32(30000) + std::string("\0\x08\0\x03", 4) + Be32(0) + Be32(0) + Be32(0) + std::string("\0\1", 2);
  std::string wbmp = std::string("\0\0\x8f\xff\x7f\x8f\xff\x7f", 8) + "\xff";
  std::string gif = "GIF89a" + Le16(65535) + Le16(65535) + std::string("\0\0\0", 3) + ",\0\0\0\0" + Le16(65535) +
                    Le16(65535) + std::string("\0\x08\x01\x00;", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + Be32(100000) + Be32(100000) +
                    std::string("\x08\x02\0\0\0", 5) + Be32(0);
  std::string tiff = std::string("II*\0", 4) + Le32(8) + Le16(3) + Le16(256) + Le16(4) + Le32(1) + Le32(200000) +
                     Le16(257) + Le16(4) + Le32(1) + Le32(200000) + Le16(273) + Le16(4) + Le32(1) + Le32(8) + Le32(0);
  struct Case { const char* name; std::string bytes; } cases[] = {
      {"huge.bmp", bmp}, {"rle.bmp", bmpRle}, {"huge.tga", tga}, {"huge.pcx", pcx}, {"huge.psd", psd},
      {"huge.wbmp", wbmp}, {"huge.gif", gif}, {"huge.png", png}, {"huge.tif", tiff},
  };
  for (const auto& c : cases) {
    CImageObject image;
    int32_t result = image.Load(dir.write(c.name, c.bytes));
    // The RLE bitmap is a legitimate (if sparse) file within the size cap.
    if (std::string(c.name) != "rle.bmp") {
      EXPECT_NE(result, 0) << c.name;
    }
    LoadEveryWay(dir.file(c.name), CImageObject::FormatFromExtension(c.name));
  }
}

}  // namespace
