// The chunks a turned PNG takes from its source, and those a metadata
// write leaves as they were: each kind of chunk whose meaning a turn
// touches, and each that exiv2 would drop or write twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/png_chunk_list.h"
#include "platform/imaging/png_codec.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/png_turn_chunks.h"
#include "tests/support/png_chunks.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::PngChunk;

// What our writer makes of a turned picture: header, time, image data.
std::string TurnedPng(int32_t colourType) {
  // Run first so that no output text set by an earlier call reaches this file; otherwise Carried
  // would find text chunks that the source never had.
  IS40_ClearPNGOutputText();
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MemoryDest dest;
  // Only RGBA needs a fourth channel; every other colour type passed here is written as
  // three-channel RGB.
  const uint32_t channels = colourType == kPngRGBA ? 4 : 3;
  EXPECT_EQ(IS40_WritePNG(dest, pixels, 1, 2, 8, channels, 0, nullptr, colourType, 0, Density{}, 0), 0);
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

// A source of the depth and colour type given, its chunks before and after
// a token image data chunk.
std::string Source(uint8_t depth, uint8_t colourType, const std::vector<std::string>& before,
                   const std::vector<std::string>& after = {}) {
  std::string file(kPngSignature);
  // Width 2 and height 1, the given depth and colour type, then zero compression, filter and
  // interlace methods.
  file += PngChunk("IHDR", std::string("\0\0\0\2\0\0\0\1", 8) + static_cast<char>(depth) +
                               static_cast<char>(colourType) + std::string(3, '\0'));
  for (const std::string& chunk : before) file += chunk;
  // The image data is five plain bytes, not a zlib stream; the cases look only at the chunks
  // around it.
  file += PngChunk("IDAT", "token");
  for (const std::string& chunk : after) file += chunk;
  return file + PngChunk("IEND", "");
}

// The chunks of the file but its header, time, image data and end.
std::vector<std::string> Carried(const std::string& file) {
  std::vector<std::string> chunks;
  const auto listed = ListPngChunks(file);
  // A one-element list that no expected value matches, so a file that cannot be listed fails the
  // comparison instead of reading as "no chunks".
  if (!listed) return {"unlisted"};
  for (const PngChunkView& chunk : *listed)
    if (chunk.Ancillary() && !chunk.Is("tIME")) chunks.push_back(std::string(chunk.whole));
  return chunks;
}

// Each case turns a hand-built source and compares the ancillary chunks of the result, byte for
// byte, with `expected`; `leftOut` holds the names of the chunks reported as dropped. Chunks that
// are changed, or dropped silently, do not appear in it: a damaged sum, a source tIME, a
// background outside the palette. Worked example from the first case: bKGD index 2 picks palette
// entry 70 80 90, written as three 16-bit samples, and sBIT gains an 8 for the new alpha channel.
TEST(PngTurnChunks, EachChunkIsKeptChangedOrLeftOutByWhatItDescribes) {
  // Three entries. Index 2 is 70 80 90, which the first case's bKGD becomes. Index 3, used in the
  // fourth case, lies past the end, so that background is dropped.
  const std::string palette = PngChunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
  const std::string text = PngChunk("tEXt", std::string("Title\0Hi", 8));
  std::string damaged = PngChunk("tEXt", std::string("Title\0Bad", 9));
  // Flipping a bit of the last byte spoils the chunk's CRC. The case expects the chunk gone but
  // not named in leftOut.
  damaged.back() ^= 1;
  // oFFs of x 5 and y 7 in unit 0. Flips keep it; any quarter turn leaves it out.
  const std::string offset = PngChunk("oFFs", std::string("\0\0\0\5\0\0\0\7\0", 9));
  const std::string stereo = PngChunk("sTER", std::string(1, '\0'));
  // `transposed` pairs a quarter turn with a mirror, which changes both the offset and a stereo
  // layout. That is why its case names both as left out.
  const PVLUprightSteps right{PVL_TURN_CLOCKWISE, -1}, upsideDown{PVL_FLIP_VERTICAL, -1},
      mirrored{PVL_FLIP_HORIZONTAL, -1}, transposed{PVL_TURN_CLOCKWISE, PVL_FLIP_HORIZONTAL};
  const struct Case {
    const char* name;
    std::string source;
    int32_t turnedType;
    PVLUprightSteps steps;
    std::vector<std::string> expected;
    std::set<std::string> leftOut;
  } cases[] = {
      {"a palette's background, bits and transparency become the RGBA file's",
       Source(8, 3,
              {PngChunk("sBIT", "\x05\x06\x07"), palette, PngChunk("bKGD", "\x02"),
               PngChunk("tRNS", std::string("\0", 1)), PngChunk("hIST", std::string(6, '\1'))}),
       kPngRGBA, right,
       {PngChunk("sBIT", "\x05\x06\x07\x08"), PngChunk("bKGD", std::string("\0\x70\0\x80\0\x90", 6))}, {}},
      {"16-bit grey: high bytes, at most 8 significant bits",
       Source(16, 0, {PngChunk("sBIT", "\x0C"), PngChunk("bKGD", "\x12\x34")}), kPngRGB, right,
       {PngChunk("sBIT", "\x08\x08\x08"), PngChunk("bKGD", std::string("\0\x12\0\x12\0\x12", 6))}, {}},
      {"2-bit grey spread over 8 bits", Source(2, 0, {PngChunk("bKGD", std::string("\0\2", 2))}), kPngRGB, mirrored,
       {PngChunk("bKGD", std::string("\0\xAA\0\xAA\0\xAA", 6))}, {}},
      {"a background outside the palette goes", Source(8, 3, {palette, PngChunk("bKGD", "\x03")}), kPngRGB, right, {},
       {}},
      {"a quarter turn exchanges the scale's axes",
       Source(8, 2, {PngChunk("sCAL", std::string("\1" "0.5\0" "0.25", 9))}), kPngRGB, right,
       {PngChunk("sCAL", std::string("\1" "0.25\0" "0.5", 9))}, {}},
      {"a flip keeps the scale", Source(8, 2, {PngChunk("sCAL", std::string("\1" "0.5\0" "0.25", 9))}), kPngRGB,
       upsideDown, {PngChunk("sCAL", std::string("\1" "0.5\0" "0.25", 9))}, {}},
      {"a flip keeps the offset and a vertical flip the stereo layout", Source(8, 2, {offset, stereo}), kPngRGB,
       upsideDown, {offset, stereo}, {}},
      {"a mirror keeps the offset, not the stereo layout", Source(8, 2, {offset, stereo}), kPngRGB, mirrored,
       {offset}, {"stereo layout (sTER)"}},
      {"a turn and a flip leave out both", Source(8, 2, {offset, stereo}), kPngRGB, transposed, {},
       {"image offset (oFFs)", "stereo layout (sTER)"}},
      {"unknown chunks by their copy mark, animation, damaged sums, the time",
       Source(8, 2,
              {PngChunk("prIv", "safe"), PngChunk("prIV", "unsafe"), PngChunk("acTL", std::string(8, '\0')),
               PngChunk("tIME", std::string(7, '\1')), damaged, text},
              {PngChunk("fdAT", std::string(8, '\0')), text}),
       kPngRGB, right, {PngChunk("prIv", "safe"), text, text},
       {"chunk prIV (not safe to copy)", "animation frames (APNG)"}},
      {"pixel calibration of 8-bit samples stays",
       Source(8, 2, {PngChunk("pCAL", std::string("x\0\0\0\0\0\0\0\0\1\0\0\0", 13))}), kPngRGB, right,
       {PngChunk("pCAL", std::string("x\0\0\0\0\0\0\0\0\1\0\0\0", 13))}, {}},
      {"pixel calibration of 16-bit samples goes",
       Source(16, 2, {PngChunk("pCAL", std::string("x\0\0\0\0\0\0\0\0\1\0\0\0", 13))}), kPngRGB, right, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> leftOut;
    // The turned file gives the header, time and image data; the result is that file with whatever
    // source chunks the steps allow.
    const auto kept = pvl::metadata::WithSourcePngChunks(c.source, TurnedPng(c.turnedType), c.steps, leftOut);
    ASSERT_TRUE(kept);
    EXPECT_EQ(Carried(*kept), c.expected);
    EXPECT_EQ(leftOut, c.leftOut);
    const auto chunks = ListPngChunks(*kept);
    ASSERT_TRUE(chunks);
    // Exactly one tIME must remain, so a source tIME must never be added beside the writer's.
    EXPECT_TRUE(chunks->front().Is("IHDR"));
    EXPECT_EQ(std::count_if(chunks->begin(), chunks->end(), [](const PngChunkView& chunk) { return chunk.Is("tIME"); }),
              1);
  }
}

// A metadata write keeps what exiv2 does not write itself: a description
// with its language, a profile named "icc" once and as stored, a text after
// the image data; the EXIF comes as exiv2 writes it.
TEST(PngTurnChunks, AMetadataMergeKeepsTheChunksAsStored) {
  pvl::test::TempDir dir;
  // Keyword "icc", compression method 0, then a zlib stream of 600 zeros; it must come through
  // with the same bytes, not inflated and written again.
  const std::string profile = PngChunk("iCCP", std::string("icc\0\0", 5) + pvl::test::ZlibOfZeros(600));
  const std::string description =
      PngChunk("iTXt", std::string("Description\0\0\0de-DE\0Beschreibung\0Ein Bild", 41));
  const std::string late = PngChunk("tEXt", std::string("Comment\0late", 12));
  const std::string plain = TurnedPng(kPngRGB);
  // The profile and description go between the header and the image data; the late text goes after
  // IDAT.
  const std::string file =
      pvl::test::PngWithChunksAtEnd(pvl::test::PngWithChunks(plain, {profile, description}), {late});
  const std::string path = dir.write("m.png", file);
  HPVLEXIF exif = cNewEXIF();
  ASSERT_NE(cEXIF_PutOrientation(exif, 6), 0);
  std::u16string message;
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, nullptr, &message), 1);
  cDestroyEXIF(exif);
  const std::string merged = pvl::test::ReadFileBytes(path);
  std::vector<std::string> types;
  const auto listed = ListPngChunks(merged);
  ASSERT_TRUE(listed);
  for (const PngChunkView& chunk : *listed) types.emplace_back(chunk.type);
  // The only zTXt is new, since the plain file had none; 422 shows it holds the EXIF. The source
  // chunks follow in their order, and the late text stays after IDAT.
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "zTXt", "iCCP", "iTXt", "tIME", "IDAT", "tEXt", "IEND"}));
  const std::vector<std::string> carried = Carried(merged);
  EXPECT_NE(std::find(carried.begin(), carried.end(), profile), carried.end());
  EXPECT_NE(std::find(carried.begin(), carried.end(), description), carried.end());
  // Carried keeps file order, so the text stored after the image data must still come last.
  EXPECT_EQ(carried.back(), late);
  EXPECT_NE(merged.find("Raw profile type exif"), std::string::npos);
}

}  // namespace
