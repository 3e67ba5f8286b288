// Animated GIFs turned whole: each frame's indices, its place on the screen
// and the records around it, checked against giflib's own reading of the
// file before and after.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/gif_frames.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_io.h"
#include "platform/win/debug_output.h"

namespace {

using pvl::imaging::GifFrameTurn;

int AppendTo(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  return size;
}

struct Reading {
  const std::string* bytes;
  size_t at;
};

int ReadFrom(GifFileType* gif, GifByteType* out, int size) {
  auto* r = static_cast<Reading*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

void PutExtension(GifFileType* gif, int code, const std::string& data) {
  ASSERT_EQ(EGifPutExtension(gif, code, static_cast<int>(data.size()), data.data()), GIF_OK);
}

// Three frames: a full one with a graphics control block, a looping block
// and a comment before it; a small interlaced one with its own colour table
// that reaches two columns past the 7 x 5 screen; a small one on the global
// table; a comment after the last frame.
std::string AnimatedGif() {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendTo, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* global = GifMakeMapObject(4, colours);
  ColorMapObject* local = GifMakeMapObject(2, colours + 2);
  EGifPutScreenDesc(gif, 7, 5, 2, 0, global);
  PutExtension(gif, GRAPHICS_EXT_FUNC_CODE, std::string("\x04\x0a\x00\x03", 4));
  EXPECT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
  EXPECT_EQ(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), GIF_OK);
  EXPECT_EQ(EGifPutExtensionBlock(gif, 3, "\x01\x00\x00"), GIF_OK);
  EXPECT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
  PutExtension(gif, COMMENT_EXT_FUNC_CODE, "first");
  EGifPutImageDesc(gif, 0, 0, 7, 5, false, nullptr);
  std::vector<GifPixelType> row(7);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) row[x] = static_cast<GifPixelType>((x * 3 + y) % 4);
    EGifPutLine(gif, row.data(), 7);
  }
  PutExtension(gif, GRAPHICS_EXT_FUNC_CODE, std::string("\x08\x14\x00\x00", 4));
  EGifPutImageDesc(gif, 6, 1, 3, 4, true, local);
  // Interlaced: rows go out as 0, 2, 1, 3.
  for (int y : {0, 2, 1, 3}) {
    for (int x = 0; x < 3; ++x) row[x] = static_cast<GifPixelType>((x + y * 2) % 3 == 0);
    EGifPutLine(gif, row.data(), 3);
  }
  // A frame on the global table again, after one with its own (giflib's
  // writer would drop that one's table without releasing it).
  GifFreeMapObject(gif->Image.ColorMap);
  gif->Image.ColorMap = nullptr;
  EGifPutImageDesc(gif, 1, 3, 2, 2, false, nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) row[x] = static_cast<GifPixelType>(3 - x - y);
    EGifPutLine(gif, row.data(), 2);
  }
  PutExtension(gif, COMMENT_EXT_FUNC_CODE, "last");
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

struct Frame {
  std::vector<int> canvas;  // the frame's indices on the screen, -1 where it does not reach
  std::vector<std::string> extensions;
  std::vector<GifColorType> localColours;
};

struct Animation {
  int width = 0, height = 0;
  std::vector<Frame> frames;
  std::vector<std::string> trailing;
};

std::string Extension(const ExtensionBlock& b) {
  return std::to_string(b.Function) + ":" + std::string(reinterpret_cast<const char*>(b.Bytes), b.ByteCount);
}

// giflib's reading, each frame laid on a screen of width x height.
Animation Slurp(const std::string& bytes, int width, int height) {
  Animation a;
  Reading reading{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reading, ReadFrom, &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return a;
  a.width = gif->SWidth;
  a.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    Frame f;
    f.canvas.assign(static_cast<size_t>(width) * height, -1);
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x)
        f.canvas[static_cast<size_t>(d.Top + y) * width + d.Left + x] = image.RasterBits[y * d.Width + x];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) f.extensions.push_back(Extension(image.ExtensionBlocks[e]));
    if (d.ColorMap) f.localColours.assign(d.ColorMap->Colors, d.ColorMap->Colors + d.ColorMap->ColorCount);
    a.frames.push_back(std::move(f));
  }
  for (int e = 0; e < gif->ExtensionBlockCount; ++e) a.trailing.push_back(Extension(gif->ExtensionBlocks[e]));
  DGifCloseFile(gif, &error);
  return a;
}

// Where the pixel (x, y) of a w x h screen lands after the turn.
std::pair<int, int> Moved(int x, int y, int w, int h, GifFrameTurn turn) {
  switch (turn) {
    case GifFrameTurn::kClockwise: return {h - 1 - y, x};
    case GifFrameTurn::kCounterClockwise: return {y, w - 1 - x};
    case GifFrameTurn::kFlipVertical: return {x, h - 1 - y};
    default: return {w - 1 - x, y};
  }
}

std::string Turned(const std::string& gif, GifFrameTurn turn, int32_t& result) {
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
  pvl::imaging::MemoryDest dest;
  result = pvl::imaging::TurnGifFrames(*source, dest, turn);
  return std::string(dest.Bytes().begin(), dest.Bytes().end());
}

pvl::imaging::GifFrameCount Counted(const std::string& gif) {
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
  return pvl::imaging::CountGifFrames(*source);
}

TEST(GifFrames, EveryFrameIsTurnedInPlaceWithItsRecords) {
  const std::string gif = AnimatedGif();
  // The second frame reaches column 8: the screen the frames need is 9 x 5.
  const Animation before = Slurp(gif, 9, 5);
  ASSERT_EQ(before.frames.size(), 3u);
  for (GifFrameTurn turn : {GifFrameTurn::kClockwise, GifFrameTurn::kCounterClockwise, GifFrameTurn::kFlipVertical,
                            GifFrameTurn::kFlipHorizontal}) {
    SCOPED_TRACE(static_cast<int>(turn));
    const bool quarter = turn == GifFrameTurn::kClockwise || turn == GifFrameTurn::kCounterClockwise;
    const int width = quarter ? 5 : 9, height = quarter ? 9 : 5;
    int32_t result = -1;
    const std::string turned = Turned(gif, turn, result);
    ASSERT_EQ(result, pvl::imaging::kErrOk);
    // Extensions are GIF89a records: an older reader must not be told 87a.
    EXPECT_EQ(turned.substr(0, 6), "GIF89a");
    const Animation after = Slurp(turned, width, height);
    EXPECT_EQ(after.width, width);
    EXPECT_EQ(after.height, height);
    ASSERT_EQ(after.frames.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
      std::vector<int> expected(after.frames[f].canvas.size(), -1);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
          const auto [nx, ny] = Moved(x, y, 9, 5, turn);
          expected[static_cast<size_t>(ny) * width + nx] = before.frames[f].canvas[static_cast<size_t>(y) * 9 + x];
        }
      EXPECT_EQ(after.frames[f].canvas, expected) << "frame " << f;
      EXPECT_EQ(after.frames[f].extensions, before.frames[f].extensions) << "frame " << f;
      EXPECT_EQ(after.frames[f].localColours.size(), before.frames[f].localColours.size()) << "frame " << f;
    }
    EXPECT_EQ(after.trailing, before.trailing);
  }
}

TEST(GifFrames, DataShortOfAFrameIsRefusedAndEndingBetweenRecordsEndsTheFile) {
  const std::string gif = AnimatedGif();
  // Cut inside the second frame's data: both frames seen, the file damaged.
  // (descriptor 10 bytes, colour table 6, code size 1, then the data).
  const size_t secondFrame = gif.rfind(std::string(",\x06\x00\x01\x00", 5));
  ASSERT_NE(secondFrame, std::string::npos);
  const std::string cut = gif.substr(0, secondFrame + 19);
  EXPECT_EQ(Counted(cut).frames, 2u);
  EXPECT_TRUE(Counted(cut).damaged);
  int32_t result = 0;
  Turned(cut, GifFrameTurn::kClockwise, result);
  EXPECT_EQ(result, pvl::imaging::kErrBadGIF);

  // Without its trailer the file ends after its last record, as readers take it.
  const std::string noTrailer = gif.substr(0, gif.size() - 1);
  EXPECT_EQ(Counted(noTrailer).frames, 3u);
  EXPECT_FALSE(Counted(noTrailer).damaged);
  const Animation after = Slurp(Turned(noTrailer, GifFrameTurn::kFlipVertical, result), 9, 5);
  EXPECT_EQ(result, pvl::imaging::kErrOk);
  EXPECT_EQ(after.frames.size(), 3u);

  // The third frame claims 16384 x 16384 pixels over a few bytes of data.
  const size_t thirdFrame = gif.rfind(std::string(",\x01\x00\x03\x00\x02\x00\x02\x00", 9));
  ASSERT_NE(thirdFrame, std::string::npos);
  std::string claims = gif;
  claims.replace(thirdFrame + 5, 4, std::string("\x00\x40\x00\x40", 4));
  EXPECT_TRUE(Counted(claims).damaged);

  // Not a GIF at all.
  EXPECT_EQ(Counted("GIF8 no").frames, 0u);
  Turned("GIF8 no", GifFrameTurn::kClockwise, result);
  EXPECT_EQ(result, pvl::imaging::kErrBadGIF);
}

// Bytes that start no record between two records (stray block ends, a
// second file's header glued on) are passed over, not taken as the end: the
// file turns as it would without them.
TEST(GifFrames, BytesThatStartNoRecordArePassedOver) {
  const std::string gif = AnimatedGif();
  int32_t result = -1;
  const size_t secondControl = gif.find(std::string("!\xf9\x04\x08", 4));
  ASSERT_NE(secondControl, std::string::npos);
  for (const std::string& stray : {std::string(3, '\0'), std::string("GIF89a\x07\x00\x05\x00", 10)}) {
    const std::string glued = gif.substr(0, secondControl) + stray + gif.substr(secondControl);
    EXPECT_EQ(Counted(glued).frames, 3u);
    EXPECT_FALSE(Counted(glued).damaged);
    int32_t gluedResult = -1;
    EXPECT_EQ(Turned(glued, GifFrameTurn::kClockwise, gluedResult), Turned(gif, GifFrameTurn::kClockwise, result));
    EXPECT_EQ(gluedResult, pvl::imaging::kErrOk);
  }
}

// Extensions that cannot be written well formed are left out, with a line
// each, and the rest of the file turns exactly as it would without them: an
// extension that is a label and a zero (giflib's whole-file reader and
// others read one more block length there, which swallows the next record),
// and the kinds whose header block has the wrong size. A graphic control
// keeps the block readers take from it. Well-formed extensions of any label
// are kept where they stood.
TEST(GifFrames, ExtensionsThatCannotBeWrittenWellFormedAreLeftOut) {
  using namespace std::string_literals;
  const std::string gif = AnimatedGif();
  const std::string firstComment = "!\xfe\x05" "first\x00"s, lastComment = "!\xfe\x04" "last\x00"s;
  const struct {
    const char* name;
    const std::string& after;  // the record the bytes go behind
    std::string bytes, kept;   // as stored, and what the turn keeps of them
    const char* note;          // the line about what was left out
  } cases[] = {
      {"empty application extension", firstComment, "!\xff\x00\x00"s, "",
       "application extension before the first frame left out: it holds no data block"},
      {"empty comment", firstComment, "!\xfe\x00"s, "", "comment extension before the first frame"},
      {"empty extension of an unknown label", firstComment, "!\x77\x00"s, "", "extension 0x77"},
      {"empty application extension at the end", lastComment, "!\xff\x00"s, "",
       "application extension after frame 3 left out"},
      {"application identifier of 8 bytes", firstComment, "!\xff\x08NETSCAPE\x03\x01\x00\x00\x00"s,
       "", "no 11-byte identifier"},
      {"graphic control of 3 bytes", firstComment, "!\xf9\x03\x01\x00\x00\x00"s, "",
       "its block is not 4 bytes long"},
      {"graphic control of 5 bytes", firstComment, "!\xf9\x05\x01\x00\x00\x00\x00\x00"s, "",
       "its block is not 4 bytes long"},
      {"plain text with a short grid", lastComment, "!\x01\x04\x00\x00\x00\x00\x02hi\x00"s, "",
       "plain text extension after frame 3 left out"},
      {"graphic control with a block after it", firstComment,
       "!\xf9\x04\x01\x00\x00\x02\x03" "abc\x00"s, "!\xf9\x04\x01\x00\x00\x02\x00"s,
       "blocks after the first of the graphic control extension before the first frame left out"},
      {"well-formed extensions of every kind", lastComment,
       "!\x77\x02hi\x00!\x01\x0c" "abcdefghijkl\x02hi\x00!\xfe\x01x\x00"s,
       "!\x77\x02hi\x00!\x01\x0c" "abcdefghijkl\x02hi\x00!\xfe\x01x\x00"s, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t at = gif.find(c.after);
    ASSERT_NE(at, std::string::npos);
    const size_t behind = at + c.after.size();
    const std::string stored = gif.substr(0, behind) + c.bytes + gif.substr(behind);
    const std::string clean = gif.substr(0, behind) + c.kept + gif.substr(behind);
    EXPECT_EQ(Counted(stored).frames, 3u);
    EXPECT_FALSE(Counted(stored).damaged);
    for (GifFrameTurn turn : {GifFrameTurn::kClockwise, GifFrameTurn::kFlipHorizontal}) {
      pvl::win::DebugOutputCapture log;
      int32_t result = -1, cleanResult = -1;
      const std::string turned = Turned(stored, turn, result);
      ASSERT_EQ(result, pvl::imaging::kErrOk);
      EXPECT_EQ(turned, Turned(clean, turn, cleanResult));
      EXPECT_EQ(Slurp(turned, 9, 9).frames.size(), 3u);
      if (c.note) {
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_NE(log.texts()[0].find(c.note), std::string::npos) << log.texts()[0];
      } else {
        EXPECT_TRUE(log.texts().empty());
      }
    }
  }
}

}  // namespace
