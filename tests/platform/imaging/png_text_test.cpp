// PNG texts: compressed ones that inflate far beyond the file's size still
// arrive whole; a damaged chunk length fails the read cleanly.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_codec.h"

namespace {

using namespace pvl::imaging;

// A 1 x 1 grey PNG carrying one zTXt text.
std::vector<uint8_t> PngWithCompressedText(const std::string& key, const std::string& text) {
  MemoryDest dest;
  IS40_ClearPNGOutputText();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &dest,
      [](png_structp p, png_bytep data, size_t size) { static_cast<MemoryDest*>(png_get_io_ptr(p))->Write(data, size); },
      nullptr);
  png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_text entry{};
  entry.compression = PNG_TEXT_COMPRESSION_zTXt;
  entry.key = const_cast<char*>(key.c_str());
  entry.text = const_cast<char*>(text.c_str());
  entry.text_length = text.size();
  png_set_text(png, info, &entry, 1);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  png_byte pixel = 200;
  png_bytep row = &pixel;
  png_write_image(png, &row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return dest.Bytes();
}

std::string WrittenTexts(const std::vector<uint8_t>& file, bool& read) {
  SourcePtr source = OpenBufferSource(file.data(), file.size());
  uint32_t width = 0, height = 0;
  read = IS40_ReadPNG(*source, width, height, 24, nullptr) != nullptr;
  if (!read) return {};
  IS40_MovePNGInputMetadataToOutputMetadata();
  MemoryDest out;
  uint8_t rgb[3] = {1, 2, 3};
  EXPECT_EQ(IS40_WritePNG(out, rgb, 1, 1, 8, 3, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

TEST(PngText, CompressedTextFarLargerThanTheFileArrivesWhole) {
  // Eight megabytes of one letter deflate to a few kilobytes: close to
  // deflate's utmost ratio.
  const std::string text(8u << 20, 'q');
  std::vector<uint8_t> file = PngWithCompressedText("Comment", text);
  ASSERT_FALSE(file.empty());
  ASSERT_LT(file.size(), text.size() / 500);
  bool read = false;
  std::string written = WrittenTexts(file, read);
  ASSERT_TRUE(read);
  EXPECT_NE(written.find("Comment" + std::string(1, '\0') + text), std::string::npos);
}

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A damaged length fails the read before any memory is set aside for it:
// libpng would zero up to 2 GB first.
TEST(PngText, DamagedChunkLengthsFailTheRead) {
  std::vector<uint8_t> good = PngWithCompressedText("Comment", "short text");
  ASSERT_FALSE(good.empty());
  // The zTXt chunk follows the 8-byte signature and the 25-byte IHDR chunk.
  const size_t lengthAt = 8 + 25;
  ASSERT_EQ(std::string(good.begin() + lengthAt + 4, good.begin() + lengthAt + 8), "zTXt");
  const long peakBefore = PeakResidentKb();
  for (uint32_t length : {0x7FFFFFFFu, 64u << 20, 1u << 20, uint32_t(good.size())}) {
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < 4; ++i) bad[lengthAt + i] = uint8_t(length >> (24 - 8 * i));
    bool read = true;
    WrittenTexts(bad, read);
    EXPECT_FALSE(read) << length;
  }
  EXPECT_LT(PeakResidentKb() - peakBefore, 256 * 1024);
}

}  // namespace
