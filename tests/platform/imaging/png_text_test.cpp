// PNG texts: compressed ones that inflate far beyond the file's size still
// arrive whole, within one budget for the file's texts; a damaged chunk
// length fails the read cleanly.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_state.h"
#include "platform/imaging/png_codec.h"
#include "platform/imaging/png_texts.h"
#include "tests/support/png_chunks.h"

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

// The texts of a 1 x 1 PNG with the chunks before and after its image data,
// as a read hands them on; "unread" when the read fails.
std::vector<std::pair<std::string, std::string>> TextsRead(const std::vector<std::string>& before,
                                                            const std::vector<std::string>& after) {
  IS40_ClearPNGOutputText();
  MemoryDest plain;
  const uint8_t rgb[3] = {10, 20, 30};
  EXPECT_EQ(IS40_WritePNG(plain, rgb, 1, 1, 8, 3, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
  const std::string png = pvl::test::PngWithChunksAtEnd(
      pvl::test::PngWithChunks(std::string(plain.Bytes().begin(), plain.Bytes().end()), before), after);
  SourcePtr source = OpenBufferSource(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  uint32_t width = 0, height = 0;
  GlobalBlock pixels = IS40_ReadPNG(*source, width, height, 24, nullptr);
  if (!pixels) return {{"unread", ""}};
  std::vector<std::pair<std::string, std::string>> texts;
  for (const PngText& text : State().pngInputText) texts.emplace_back(text.key, text.text);
  return texts;
}

std::string Plain(const std::string& key, const std::string& text) {
  return pvl::test::PngChunk("tEXt", key + '\0' + text);
}
std::string Compressed(const std::string& key, const std::string& stream) {
  return pvl::test::PngChunk("zTXt", key + std::string(2, '\0') + stream);
}
// An international text: flag, method, language tag "en", translated keyword.
std::string International(const std::string& key, bool compressed, const std::string& text) {
  return pvl::test::PngChunk("iTXt", key + '\0' + char(compressed) + '\0' + "en" + '\0' + "Key" + '\0' + text);
}
using pvl::test::Zlib;

TEST(PngText, TextsAreKeptWithinOneBudgetForTheFile) {
  using Texts = std::vector<std::pair<std::string, std::string>>;
  const std::string big(20u << 20, 'q'), other(20u << 20, 'r');
  std::string damagedSum = Plain("Sum", "off");
  damagedSum.back() ^= 1;
  const struct Case {
    const char* name;
    std::vector<std::string> before, after;
    Texts expected;
  } cases[] = {
      {"each kind, before and after the image data",
       {Plain("Title", "Hello"), Compressed("Comment", Zlib("a comment"))},
       {International("Author", false, "Me"), International("Descr", true, Zlib("gro\xC3\x9F"))},
       {{"Title", "Hello"}, {"Comment", "a comment"}, {"Author", "Me"}, {"Descr", "gro\xC3\x9F"}}},
      {"a text ends at its first zero byte", {Compressed("Comment", Zlib(std::string("abc\0def", 7)))}, {},
       {{"Comment", "abc"}}},
      // The second large text would take the file's texts past the budget:
      // it is left out, and so is every compressed text after it; a plain
      // text still fits.
      {"past the budget",
       {Compressed("First", Zlib(big)), Compressed("Second", Zlib(other))},
       {Plain("Title", "Hello"), International("Late", true, Zlib("x")), Compressed("Later", Zlib("y"))},
       {{"First", big}, {"Title", "Hello"}}},
      {"zeros inflating to 60 MiB, 60 times", std::vector<std::string>(60, Compressed("Zeros", pvl::test::ZlibOfZeros(60u << 20))),
       {Plain("Title", "Hello")}, {{"Title", "Hello"}}},
      {"damaged texts are passed over",
       {damagedSum, Compressed("Broken", Zlib("text").substr(0, 5)), Compressed(std::string(80, 'k'), Zlib("long key")),
        pvl::test::PngChunk("iTXt", std::string("Flag\0\2\0\0\0text", 13))},
       {Plain("Title", "Hello")},
       {{"Title", "Hello"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts texts = TextsRead(c.before, c.after);
    ASSERT_EQ(texts.size(), c.expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].first, c.expected[i].first);
      EXPECT_TRUE(texts[i].second == c.expected[i].second) << texts[i].second.substr(0, 40);
    }
  }
}

// The header read passes texts over unread, yet reads the density after
// them, and fails a file as the full read fails it: a chunk the library
// knows may not come before the header, an unknown one may.
TEST(PngText, TheHeaderReadPassesTextsOverAndFailsWhatTheReadFails) {
  IS40_ClearPNGOutputText();
  MemoryDest plain;
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(IS40_WritePNG(plain, rgb, 2, 1, 8, 6, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
  const std::string png(plain.Bytes().begin(), plain.Bytes().end());
  const std::string density = pvl::test::PngChunk("pHYs", std::string("\0\0\x0E\xC4\0\0\x0B\x13\1", 9));
  auto beforeHeader = [&](const std::string& chunk) { return png.substr(0, 8) + chunk + png.substr(8); };
  const struct Case {
    const char* name;
    std::string file;
    bool reads;
  } cases[] = {
      {"texts, then the density",
       pvl::test::PngWithChunks(png, {Compressed("Zeros", pvl::test::ZlibOfZeros(60u << 20)), Plain("Title", "Hello"), density}),
       true},
      {"a text before the header", beforeHeader(Plain("Title", "Hello")), false},
      {"a gamma before the header", beforeHeader(pvl::test::PngChunk("gAMA", std::string("\0\0\xB1\x8F", 4))), false},
      {"an unknown chunk before the header", beforeHeader(pvl::test::PngChunk("abCd", "x")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
    SourcePtr header = OpenBufferSource(bytes, c.file.size());
    uint32_t width = 0, height = 0, depth = 0;
    int32_t colourType = -1;
    Density read;
    EXPECT_EQ(IS40_GetPNGDims(*header, width, height, depth, colourType, &read), c.reads);
    SourcePtr whole = OpenBufferSource(bytes, c.file.size());
    uint32_t readWidth = 0, readHeight = 0;
    EXPECT_EQ(IS40_ReadPNG(*whole, readWidth, readHeight, 24, nullptr) != nullptr, c.reads);
    if (!c.reads) continue;
    EXPECT_EQ(std::tie(width, height, depth, colourType), std::make_tuple(2u, 1u, 8u, int32_t{kPngRGB}));
    EXPECT_EQ(std::tie(readWidth, readHeight), std::make_tuple(2u, 1u));
    if (c.file.find("pHYs") != std::string::npos) {
      EXPECT_EQ(std::make_tuple(read.x, read.y, read.unit), std::make_tuple(3780.0, 2835.0, 1));
    }
  }
}

// Empty text chunks (length 0, which libpng hands over without data) are
// read without touching memory, and the file converts with its other texts.
TEST(PngText, EmptyTextChunksReadAndConvert) {
  using Texts = std::vector<std::pair<std::string, std::string>>;
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    SCOPED_TRACE(type);
    const std::string empty = pvl::test::PngChunk(type, "");
    const Texts texts = TextsRead({empty, Plain("Title", "Hello")}, {empty});
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front().first, "unread");
    EXPECT_NE(std::find(texts.begin(), texts.end(), Texts::value_type{"Title", "Hello"}), texts.end());
    IS40_MovePNGInputMetadataToOutputMetadata();
    MemoryDest converted;
    const uint8_t rgb[3] = {1, 2, 3};
    ASSERT_EQ(IS40_WritePNG(converted, rgb, 1, 1, 8, 3, 0, nullptr, kPngRGB, 0, Density{}, 0), 0);
    const std::string png(converted.Bytes().begin(), converted.Bytes().end());
    const std::vector<std::string> types = pvl::test::PngChunkTypes(png);
    EXPECT_EQ(std::count(types.begin(), types.end(), "tEXt"), 1);
    EXPECT_NE(png.find(Plain("Title", "Hello")), std::string::npos);
  }
}

}  // namespace
