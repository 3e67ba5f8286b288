// Compressed PNG chunks exiv2 would inflate without bound: colour profiles
// past the one the format allows, and profiles and texts that inflate past
// what a file's chunks may inflate to together; and chunks exiv2 would
// refuse though it reads no metadata from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/imaging/png_chunk_list.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/png_chunk_check.h"
#include "tests/platform/metadata/test_files.h"
#include "tests/support/limited_child_run.h"
#include "tests/support/png_chunks.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::metadata::kMaxInflatedChunkBytes;
using pvl::test::PngChunk;
using pvl::test::Zlib;
using pvl::test::ZlibOfZeros;

std::string Profile(const std::string& stream) { return PngChunk("iCCP", std::string("icc\0\0", 5) + stream); }
std::string CompressedText(const std::string& stream) { return PngChunk("zTXt", std::string("Comment\0\0", 9) + stream); }
std::string CompressedIntlText(const std::string& stream) {
  return PngChunk("iTXt", std::string("Comment\0\1\0en\0Kommentar\0", 23) + stream);
}
std::string CompressedXmp(const std::string& stream) {
  return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + stream);
}

// A small PNG of our writer, as bytes.
std::string SmallPng(const pvl::test::TempDir& dir) {
  const std::string path = dir.file("small.png");
  pvl::test::WritePng(path, 6, 4);
  return pvl::test::ReadFileBytes(path);
}

// The chunk types exiv2 gets to see of the bytes.
std::vector<std::string> TypesSeen(const std::string& bytes) {
  Exiv2::MemIo io(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
  const std::optional<std::string> cut = pvl::metadata::PngWithoutCostlyChunks(io);
  return pvl::test::PngChunkTypes(cut ? *cut : bytes);
}

// Whether exiv2 itself, given the bytes as they are, refuses to read them.
bool Exiv2Refuses(const std::string& bytes) {
  try {
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    image->readMetadata();
    return false;
  } catch (const Exiv2::AnyError&) {
    return true;
  }
}

// A zlib stream whose text inflates to twice the stream's length and `over`
// bytes more: random bytes, which do not compress, then zeros.
std::string StreamInflatingPastTwiceItsLength(int over) {
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::string stream = Zlib(noise);
  for (int tries = 0; tries < 20; ++tries) {
    const size_t wanted = 2 * stream.size() + static_cast<size_t>(over);
    const std::string text = noise + std::string(wanted - noise.size(), '\0');
    stream = Zlib(text);
    if (text.size() == 2 * stream.size() + static_cast<size_t>(over)) return stream;
  }
  ADD_FAILURE() << "no stream inflates to twice its length and " << over;
  return stream;
}

// exiv2 refuses a whole file for one compressed text it will not inflate:
// past twice the stream or 128 KiB, whichever is more, or broken off; and
// for one plain text without a zero byte, however far its keyword runs.
// Such a chunk is kept from it unless it holds the metadata, which the read
// exists for; a profile it takes at any size.
TEST(PngChunkCheck, HidesWhatExiv2WouldRefuseButTheMetadata) {
  pvl::test::TempDir dir;
  const std::string png = SmallPng(dir);
  const std::string hello = Zlib("hello, hello, hello");
  const auto withMethod = [](char method, const std::string& stream) {
    return PngChunk("zTXt", std::string("Comment\0", 8) + method + stream);
  };
  const auto plain = [](const std::string& data) { return PngChunk("tEXt", data); };
  // Longer than the search for the zero reads at a time, twice over.
  const std::string longKeyword(150000, 'k');
  const struct Case {
    const char* name;
    std::string chunk;
    bool refused;  // by exiv2, given the whole file
    bool hidden;
  } cases[] = {
      {"a text of 128 KiB", CompressedText(ZlibOfZeros(128u << 10)), false, false},
      {"a text a byte past 128 KiB", CompressedText(ZlibOfZeros((128u << 10) + 1)), true, true},
      {"an international text a byte past 128 KiB", CompressedIntlText(ZlibOfZeros((128u << 10) + 1)), true, true},
      {"a text twice its stream", CompressedText(StreamInflatingPastTwiceItsLength(0)), false, false},
      {"a text a byte past twice its stream", CompressedText(StreamInflatingPastTwiceItsLength(1)), true, true},
      {"an international text twice its stream", CompressedIntlText(StreamInflatingPastTwiceItsLength(0)), false,
       false},
      {"an international text a byte past it", CompressedIntlText(StreamInflatingPastTwiceItsLength(1)), true, true},
      {"a description of 300 KiB",
       PngChunk("zTXt", std::string("Description\0\0", 13) + Zlib(std::string(300u << 10, 'd'))), true, true},
      {"a text of 2 MiB", CompressedText(ZlibOfZeros(2u << 20)), true, true},
      {"a stream that breaks off", CompressedText(hello.substr(0, hello.size() - 4)), true, true},
      {"an empty stream", CompressedText(""), true, true},
      {"another compression method", withMethod('\1', hello), true, true},
      {"no compression method", PngChunk("zTXt", std::string("Comment\0", 8)), true, true},
      {"an international text flagged 2", PngChunk("iTXt", std::string("Comment\0\2\0\0\0", 12) + hello), true, true},
      {"an uncompressed international text", PngChunk("iTXt", std::string("Comment\0\0\0\0\0hello", 17)), false,
       false},
      {"a profile of 2 MiB", Profile(ZlibOfZeros(2u << 20)), false, false},
      {"a profile without its method", PngChunk("iCCP", std::string("icc\0", 4)), true, true},
      {"XMP a byte past 128 KiB", CompressedXmp(ZlibOfZeros((128u << 10) + 1)), true, false},
      // exiv2 takes any keyword that starts so for its XMP, and writes
      // its own in its place.
      {"a longer XMP keyword a byte past 128 KiB",
       PngChunk("zTXt", std::string("XML:com.adobe.xmp.x\0\0", 21) + ZlibOfZeros((128u << 10) + 1)), true, false},
      {"an EXIF profile a byte past 128 KiB",
       PngChunk("zTXt", std::string("Raw profile type exif\0\0", 23) + ZlibOfZeros((128u << 10) + 1)), true, false},
      {"an empty plain text", plain(""), true, true},
      {"a plain text of a keyword without its zero", plain("Comment"), true, true},
      {"a plain text of a single zero", plain(std::string(1, '\0')), false, false},
      {"a plain text of a keyword and its zero", plain(std::string("Comment\0", 8)), false, false},
      {"a plain text of an empty keyword", plain(std::string("\0hello", 6)), false, false},
      {"a plain text without a zero past 80 bytes", plain(std::string(81, 'k')), true, true},
      {"a plain text of 150000 bytes without a zero", plain(longKeyword), true, true},
      {"a plain text whose zero comes after 150000 bytes", plain(longKeyword + '\0' + "hello"), false, false},
      {"an EXIF profile as a plain text without its zero", plain("Raw profile type exif"), true, false},
      {"the XMP keyword as a plain text without its zero", plain("XML:com.adobe.xmp"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pvl::test::PngWithChunks(png, {CompressedText(hello), c.chunk, CompressedText(hello)});
    EXPECT_EQ(Exiv2Refuses(file), c.refused);
    Exiv2::MemIo io(reinterpret_cast<const Exiv2::byte*>(file.data()), static_cast<long>(file.size()));
    const std::optional<std::string> seen = pvl::metadata::PngWithoutCostlyChunks(io);
    EXPECT_EQ(seen.has_value(), c.hidden);
    if (!seen) continue;
    EXPECT_EQ(*seen, pvl::test::PngWithChunks(png, {CompressedText(hello), CompressedText(hello)}));
    EXPECT_FALSE(Exiv2Refuses(*seen));
  }
}

TEST(PngChunkCheck, CutsOnlyWhatWouldInflateWithoutBound) {
  pvl::test::TempDir dir;
  const std::string png = SmallPng(dir);
  const std::string small = ZlibOfZeros(1000);
  const std::string half = ZlibOfZeros(kMaxInflatedChunkBytes / 2);
  const std::string all = ZlibOfZeros(kMaxInflatedChunkBytes);
  const std::string past = ZlibOfZeros(kMaxInflatedChunkBytes + 1);
  // Leaves room for one small text; a big text exiv2 would refuse anyway.
  const std::string allButLittle = ZlibOfZeros(kMaxInflatedChunkBytes - 1500);
  const std::string plainIntl = PngChunk("iTXt", std::string("Comment\0\0\0\0\0hello", 17));
  const std::string palette = PngChunk("PLTE", std::string(3, '\0'));
  using Types = std::vector<std::string>;
  const struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Types seen;  // between IHDR and IDAT
  } cases[] = {
      {"one profile and texts within the bound", {Profile(half), CompressedText(small), CompressedIntlText(small)},
       {"iCCP", "zTXt", "iTXt"}},
      {"everything the bound allows", {Profile(all)}, {"iCCP"}},
      // and with it every chunk weighed after it: each would cost as much again
      {"a profile past the bound", {CompressedXmp(small), Profile(past), CompressedText(small)}, {"iTXt"}},
      {"a second profile, however small", {Profile(small), Profile(small), CompressedText(small)}, {"iCCP", "zTXt"}},
      {"a profile after the palette", {palette, Profile(small)}, {"PLTE"}},
      {"texts past what is left",
       {Profile(allButLittle), CompressedText(small), CompressedIntlText(small), CompressedText(small)},
       {"iCCP", "zTXt"}},
      {"metadata texts are weighed first", {CompressedText(all), CompressedXmp(small)}, {"iTXt"}},
      {"metadata texts are weighed before the profile", {Profile(all), CompressedXmp(small)}, {"iTXt"}},
      {"uncompressed text costs nothing", {Profile(all), plainIntl}, {"iCCP", "iTXt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Types expected = {"IHDR"};
    expected.insert(expected.end(), c.seen.begin(), c.seen.end());
    const Types original = pvl::test::PngChunkTypes(png);
    expected.insert(expected.end(), original.begin() + 1, original.end());
    EXPECT_EQ(TypesSeen(pvl::test::PngWithChunks(png, c.chunks)), expected);
  }
  // A chunk list that breaks off is left for exiv2 to judge as it is.
  const std::string broken = pvl::test::PngWithChunks(png, {Profile(small), Profile(small)});
  const std::string cutShort = broken.substr(0, 8 + 25 + 10);
  Exiv2::MemIo io(reinterpret_cast<const Exiv2::byte*>(cutShort.data()), static_cast<long>(cutShort.size()));
  EXPECT_FALSE(pvl::metadata::PngWithoutCostlyChunks(io).has_value());
}

// Files with many compressed chunks that each inflate to megabytes: every
// way the library reads them ends in time, reads the metadata the file
// holds and merges into it.
TEST(PngChunkCheck, ManyInflatingChunksAreReadWritingAndTurningInTime) {
  pvl::test::TempDir dir;
  const std::string tagged = dir.file("tagged.png");
  pvl::test::WritePng(tagged, 6, 4);
  HPVLEXIF exif = cNewEXIF();
  cEXIF_PutArtist(exif, u"Me");
  ASSERT_EQ(cMergeMetadata(tagged.c_str(), tagged.c_str(), exif, nullptr, nullptr), 1);
  cDestroyEXIF(exif);
  const std::string png = pvl::test::ReadFileBytes(tagged);

  const std::string profile = ZlibOfZeros(16u << 20);  // 16 MiB in about 16 KiB
  const std::string text = ZlibOfZeros(128u << 10);    // as much as exiv2 inflates of one text
  const struct Case {
    const char* name;
    std::string chunk;
    int count;
  } cases[] = {
      {"20 profiles", Profile(profile), 20},
      {"200 profiles", Profile(profile), 200},
      {"20000 texts", CompressedText(text), 20000},
      {"20000 international texts", CompressedIntlText(text), 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        dir.write("bomb.png", pvl::test::PngWithChunks(png, std::vector<std::string>(c.count, c.chunk)));
    const pvl::test::ChildRun run = pvl::test::RunLimited(
        [&] {
          HPVLEXIF read = nullptr;
          HPVLIPTC iptc = nullptr;
          if (cGetImageFileMetadata(path.c_str(), 0, 0, &read, &iptc) != 1 || read == nullptr) return 1;
          std::u16string all;
          cEXIF_GetAsString(read, u"|", u"\n", &all);
          if (all.find(u"Artist|Me") == std::u16string::npos) return 2;
          if (cEXIF_PutOrientation(read, 6) == 0 || cMergeMetadata(path.c_str(), path.c_str(), read, iptc, nullptr) != 1)
            return 3;
          const std::string turned = path + ".turned.png";
          if (cRotateImageFileUpright(path.c_str(), turned.c_str(), PVL_TURN_CLOCKWISE, path.c_str(), nullptr) != 1)
            return 4;
          return 0;
        },
        pvl::test::kOneGigabyte, pvl::test::kCpuSecondsLimit);
    ASSERT_TRUE(run.exited) << "killed by signal " << -run.result;
    EXPECT_EQ(run.result, 0);
    EXPECT_LT(run.cpuSeconds, pvl::test::kCpuSecondsAllowed);
    // The merge wrote the metadata and kept the chunks it was read without
    // as they were stored, uninflated. (ImageMagick and exiftool inflate
    // every one of them and take minutes; the file is read back here.)
    HPVLEXIF merged = nullptr;
    HPVLIPTC iptc = nullptr;
    ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &merged, &iptc), 1);
    ASSERT_NE(merged, nullptr);
    int16_t orientation = 0;
    EXPECT_EQ(cEXIF_GetOrientation(merged, &orientation), 1);
    EXPECT_EQ(orientation, 6);
    cDestroyEXIF(merged);
    const std::string written = pvl::test::ReadFileBytes(path);
    const auto chunks = pvl::imaging::ListPngChunks(written);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(std::count_if(chunks->begin(), chunks->end(), [&](const auto& chunk) { return chunk.whole == c.chunk; }),
              c.count);
    int width = 0, height = 0;
    EXPECT_EQ(pvl::test::PixbufRgba(path, width, height).size(), 6u * 4 * 4);
  }
}

}  // namespace
