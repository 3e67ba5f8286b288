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

}  // namespace
