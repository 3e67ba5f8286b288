// Turns of GIF files, of one frame and of several: the frames' colour
// indices move and nothing else changes. The colour tables (global and local),
// the background and transparent indices and every comment and application
// block stay where they stood; an area of the screen no frame covers stays
// uncovered, so it shows as it did (transparent). The turned files are read
// back with giflib and compared block by block with the source's, and shown
// whole (every frame on its screen) by ImageMagick beside its own turn of the
// source.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "tests/engine/engine_library.h"
#include "tests/support/command_output.h"
#include "tests/support/private_registry.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pvl::test::Engine;

// A colour table as stored: its bits, sort flag and colours; empty for none.
std::string TableOf(const ColorMapObject* map) {
  if (map == nullptr) return {};
  std::string table{char(map->BitsPerPixel), char(map->SortFlag)};
  for (int i = 0; i < map->ColorCount; ++i)
    table += {char(map->Colors[i].Red), char(map->Colors[i].Green), char(map->Colors[i].Blue)};
  return table;
}

// An extension record: its function code and its data blocks as stored.
struct Extension {
  int function = 0;
  std::vector<std::string> blocks;
  bool operator==(const Extension&) const = default;
};

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::string table;
  std::vector<Extension> before;
  std::vector<uint8_t> indices;  // rows top-down
  bool operator==(const Frame&) const = default;
};

// What a GIF holds, as giflib reads it.
struct GifContent {
  int width = 0, height = 0, background = 0, aspect = 0;
  std::string table;
  std::vector<Frame> frames;
  std::vector<Extension> after;  // behind the last frame
  bool operator==(const GifContent&) const = default;
};

void PrintTo(const GifContent& g, std::ostream* os) {
  *os << g.width << "x" << g.height << " background " << g.background << " aspect " << g.aspect << ", table of "
      << g.table.size() << " bytes, " << g.after.size() << " extensions after the frames";
  for (const Frame& f : g.frames)
    *os << "; frame " << f.width << "x" << f.height << "+" << f.left << "+" << f.top << ", table of "
        << f.table.size() << " bytes, " << f.before.size() << " extensions before";
}

// giflib keeps an extension's data blocks one by one, those after the first
// marked as continuations.
std::vector<Extension> ExtensionsOf(const ExtensionBlock* blocks, int count) {
  std::vector<Extension> extensions;
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock& b = blocks[i];
    if (b.Function != CONTINUE_EXT_FUNC_CODE || extensions.empty()) extensions.push_back({b.Function, {}});
    extensions.back().blocks.emplace_back(reinterpret_cast<const char*>(b.Bytes), size_t(b.ByteCount));
  }
  return extensions;
}

GifContent ReadGif(const std::string& path) {
  GifContent content;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return content;
  if (DGifSlurp(gif) == GIF_OK) {
    content = {gif->SWidth, gif->SHeight, gif->SBackGroundColor, gif->AspectByte, TableOf(gif->SColorMap), {},
               ExtensionsOf(gif->ExtensionBlocks, gif->ExtensionBlockCount)};
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const GifImageDesc& d = image.ImageDesc;
      content.frames.push_back({d.Left, d.Top, d.Width, d.Height, TableOf(d.ColorMap),
                                ExtensionsOf(image.ExtensionBlocks, image.ExtensionBlockCount),
                                std::vector<uint8_t>(image.RasterBits, image.RasterBits + size_t(d.Width) * d.Height)});
    }
  }
  DGifCloseFile(gif, &error);
  return content;
}

bool IsQuarterTurn(int mode) { return mode == PVL_TURN_CLOCKWISE || mode == PVL_TURN_COUNTERCLOCKWISE; }

// The indices of a frame of w x h as the turn leaves them: each turned
// position takes the index of the position it came from.
std::vector<uint8_t> TurnedIndices(const std::vector<uint8_t>& in, int w, int h, int mode) {
  const int outWidth = IsQuarterTurn(mode) ? h : w, outHeight = IsQuarterTurn(mode) ? w : h;
  std::vector<uint8_t> out;
  for (int y = 0; y < outHeight; ++y)
    for (int x = 0; x < outWidth; ++x) {
      int fromX = x, fromY = y;
      if (mode == PVL_TURN_CLOCKWISE) fromX = y, fromY = h - 1 - x;
      if (mode == PVL_TURN_COUNTERCLOCKWISE) fromX = w - 1 - y, fromY = x;
      if (mode == PVL_FLIP_VERTICAL) fromY = h - 1 - y;
      if (mode == PVL_FLIP_HORIZONTAL) fromX = w - 1 - x;
      out.push_back(in[size_t(fromY) * w + fromX]);
    }
  return out;
}

// The source's content turned: the screen and each frame's place on it,
// the indices, and on a quarter turn the pixel aspect (width over height,
// (byte + 15) / 64) turned over; all else as it was.
GifContent Turned(GifContent g, int mode) {
  const int w = g.width, h = g.height;
  for (Frame& f : g.frames) {
    f.indices = TurnedIndices(f.indices, f.width, f.height, mode);
    const Frame from = f;
    if (mode == PVL_TURN_CLOCKWISE) f.left = h - (from.top + from.height), f.top = from.left;
    if (mode == PVL_TURN_COUNTERCLOCKWISE) f.left = from.top, f.top = w - (from.left + from.width);
    if (mode == PVL_FLIP_VERTICAL) f.top = h - (from.top + from.height);
    if (mode == PVL_FLIP_HORIZONTAL) f.left = w - (from.left + from.width);
    if (IsQuarterTurn(mode)) std::swap(f.width, f.height);
  }
  if (IsQuarterTurn(mode)) {
    std::swap(g.width, g.height);
    if (g.aspect != 0) g.aspect = std::clamp(int(std::lround(4096.0 / (g.aspect + 15))) - 15, 1, 255);
  }
  return g;
}

// Writes GIF files block by block with giflib.
class GifWriter {
 public:
  explicit GifWriter(const std::string& path) : gif_(EGifOpenFileName(path.c_str(), false, &error_)) {
    EXPECT_NE(gif_, nullptr);
    EGifSetGifVersion(gif_, true);
  }
  ~GifWriter() {
    if (gif_) EGifCloseFile(gif_, &error_);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // colours: the size of the global table (0: none).
  void Screen(int width, int height, int colours, int background, int aspect = 0) {
    ColorMapObject* map = Table(colours, 0);
    gif_->AspectByte = static_cast<GifByteType>(aspect);
    EXPECT_EQ(EGifPutScreenDesc(gif_, width, height, 8, background, map), GIF_OK);
    GifFreeMapObject(map);
  }
  void Put(int function, const std::vector<std::string>& blocks) {
    EXPECT_EQ(EGifPutExtensionLeader(gif_, function), GIF_OK);
    for (const std::string& b : blocks) EXPECT_EQ(EGifPutExtensionBlock(gif_, int(b.size()), b.data()), GIF_OK);
    EXPECT_EQ(EGifPutExtensionTrailer(gif_), GIF_OK);
  }
  // A frame whose indices run through `colours`, with a local table of that
  // size or none; an interlaced frame's rows are stored in its pass order.
  void PutFrame(int left, int top, int width, int height, int colours, bool local, bool interlaced = false) {
    ColorMapObject* map = local ? Table(colours, 7) : nullptr;
    EXPECT_EQ(EGifPutImageDesc(gif_, left, top, width, height, interlaced, map), GIF_OK);
    GifFreeMapObject(map);
    std::vector<int> rows;
    for (const auto& [start, step] : interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                                : std::vector<std::pair<int, int>>{{0, 1}})
      for (int y = start; y < height; y += step) rows.push_back(y);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (int y : rows) {
      for (int x = 0; x < width; ++x) row[size_t(x)] = GifPixelType((x * 7 + y * 13 + left) % colours);
      EXPECT_EQ(EGifPutLine(gif_, row.data(), width), GIF_OK);
    }
  }

 private:
  static ColorMapObject* Table(int colours, int seed) {
    if (colours == 0) return nullptr;
    std::vector<GifColorType> c;
    for (int i = 0; i < colours; ++i) c.push_back({GifByteType(i * 37 + seed), GifByteType(i * 91), GifByteType(255 - i)});
    return GifMakeMapObject(colours, c.data());
  }
  int error_ = 0;
  GifFileType* gif_;
};

const std::string kXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/gif'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// Graphics control: disposal, delay and the transparent index (-1: none).
std::string Control(int transparent, int disposal = 0) {
  return {char((disposal << 2) | (transparent >= 0)), 10, 0, char(transparent >= 0 ? transparent : 0)};
}

struct Fixture {
  const char* name;
  std::function<void(GifWriter&)> write;
};

const Fixture kFixtures[] = {
    {"256 colours, a transparent index and XMP",
     [](GifWriter& g) {
       g.Screen(24, 20, 256, 3);
       g.Put(APPLICATION_EXT_FUNC_CODE, {"XMP DataXMP", kXmp.substr(0, 255), kXmp.substr(255)});
       g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(200)});
       g.PutFrame(0, 0, 24, 20, 256, false);
     }},
    {"4 colours, a comment after the only frame",
     [](GifWriter& g) {
       g.Screen(7, 9, 4, 0);
       g.PutFrame(0, 0, 7, 9, 4, false);
       g.Put(COMMENT_EXT_FUNC_CODE, {"after the frame"});
     }},
    {"a transparent frame on part of the screen",
     [](GifWriter& g) {
       g.Screen(75, 50, 4, 1);
       g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(0)});
       g.PutFrame(25, 0, 50, 50, 4, false);
     }},
    {"no global table, a local one, interlaced, a pixel aspect",
     [](GifWriter& g) {
       g.Screen(10, 13, 0, 0, 33);
       g.Put(COMMENT_EXT_FUNC_CODE, {"before", "the frame"});
       g.PutFrame(0, 0, 10, 13, 16, true, true);
     }},
    {"several frames, tables of their own, blocks between and after",
     [](GifWriter& g) {
       g.Screen(30, 20, 8, 5);
       g.Put(APPLICATION_EXT_FUNC_CODE, {"NETSCAPE2.0", std::string("\x01\x00\x00", 3)});
       g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(-1)});
       g.PutFrame(0, 0, 30, 20, 8, false);
       g.Put(COMMENT_EXT_FUNC_CODE, {"between"});
       g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(2, 2)});
       g.PutFrame(5, 4, 12, 9, 4, true, true);
       g.Put(APPLICATION_EXT_FUNC_CODE, {"PVLTESTS1.0", "after the last frame"});
     }},
};

// Every frame shown on its screen, as ImageMagick shows it, then turned by
// its own operations: sizes, then RGBA.
std::string ShownByMagick(const std::string& path, const std::string& operations = "") {
  return pvl::test::CommandOutput("convert '" + path + "' -coalesce " + operations +
                                  " -format '%wx%h,' -write info:- -depth 8 rgba:-");
}

class GifTurn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Engine().RotatePVLImage, nullptr) << ::dlerror(); }
  pvl::test::PrivateRegistry registry_;
  pvl::test::TempDir dir_;
};

// -rr, -rl, the flips and -re, to another name and in place. By the EXIF
// orientation a GIF, which has none, is kept as it is.
TEST_F(GifTurn, OnlyTheArrangementOfThePictureChanges) {
  const struct {
    int mode;
    const char* reference;
  } modes[] = {{PVL_TURN_CLOCKWISE, "-rotate 90"},
               {PVL_TURN_COUNTERCLOCKWISE, "-rotate -90"},
               {PVL_FLIP_VERTICAL, "-flip"},
               {PVL_FLIP_HORIZONTAL, "-flop"},
               {9, ""}};
  int n = 0;
  for (const Fixture& fixture : kFixtures) {
    const std::string original = dir_.file("f" + std::to_string(n) + ".gif");
    { GifWriter writer(original); fixture.write(writer); }
    const std::string bytes = pvl::test::ReadFileBytes(original);
    const GifContent before = ReadGif(original);
    ASSERT_FALSE(before.frames.empty()) << fixture.name;
    for (const auto& m : modes) {
      const std::string shown = ShownByMagick(original, m.reference);
      ASSERT_NE(shown.find(','), std::string::npos) << fixture.name;
      for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(std::string(fixture.name) + ", mode " + std::to_string(m.mode) + (inPlace ? ", in place" : ""));
        const std::string tag = std::to_string(n++);
        const std::string source = dir_.write("s" + tag + ".gif", bytes);
        const std::string target = inPlace ? source : dir_.file("t" + tag + ".gif");
        ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), m.mode, 0, m.mode == 9, 1, ""), 0);
        if (m.mode == 9) {
          EXPECT_EQ(pvl::test::ReadFileBytes(target), bytes);
          continue;
        }
        EXPECT_EQ(ReadGif(target), Turned(before, m.mode));
        EXPECT_EQ(ShownByMagick(target), shown);
        if (!inPlace) {
          EXPECT_EQ(pvl::test::ReadFileBytes(source), bytes);
        }
      }
    }
  }
}

// Extensions that cannot be written well formed, put in a fixture behind
// its comment "mark": an extension that is a label and a zero (giflib's
// whole-file reader and ImageMagick read one more block length after it),
// a graphic control of the wrong size. The turn leaves them out, so the
// turned file reads whole and shows as the fixture's own turn without them;
// the fixture's other extensions stay where they stood.
TEST_F(GifTurn, ExtensionsThatCannotBeWrittenWellFormedAreLeftOut) {
  using namespace std::string_literals;
  const auto oneFrame = [](GifWriter& g) {
    g.Screen(6, 4, 4, 0);
    g.Put(COMMENT_EXT_FUNC_CODE, {"mark"});
    g.PutFrame(0, 0, 6, 4, 4, false);
  };
  const auto frames = [](GifWriter& g) {
    g.Screen(12, 8, 8, 1);
    g.Put(APPLICATION_EXT_FUNC_CODE, {"NETSCAPE2.0", "\x01\x00\x00"s});
    g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(-1)});
    g.PutFrame(0, 0, 12, 8, 8, false);
    g.Put(COMMENT_EXT_FUNC_CODE, {"mark"});
    g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(2, 2)});
    g.PutFrame(1, 1, 4, 6, 8, false);
    // Last: giflib's writer would not release this table for a frame after it.
    g.PutFrame(3, 2, 5, 4, 4, true);
  };
  const auto markAtTheEnd = [](GifWriter& g) {
    g.Screen(5, 7, 4, 0);
    g.Put(GRAPHICS_EXT_FUNC_CODE, {Control(1)});
    g.PutFrame(0, 0, 5, 7, 4, false);
    g.Put(COMMENT_EXT_FUNC_CODE, {"mark"});
  };
  const struct {
    const char* name;
    std::function<void(GifWriter&)> write;
    std::string bytes;
  } cases[] = {
      {"one frame, an empty application extension", oneFrame, "!\xff\x00\x00"s},
      {"one frame, an empty comment", oneFrame, "!\xfe\x00"s},
      {"several frames, an empty application extension", frames, "!\xff\x00\x00"s},
      {"several frames, an empty comment and an empty unknown extension", frames, "!\xfe\x00!\x77\x00"s},
      {"several frames, a graphic control of 3 bytes", frames, "!\xf9\x03\x01\x00\x00\x00"s},
      {"an empty application extension after the last frame", markAtTheEnd, "!\xff\x00"s},
  };
  const std::string mark = "!\xfe\x04mark\x00"s;
  int n = 0;
  for (const auto& c : cases) {
    const std::string clean = dir_.file("clean" + std::to_string(n) + ".gif");
    { GifWriter writer(clean); c.write(writer); }
    const GifContent before = ReadGif(clean);
    ASSERT_FALSE(before.frames.empty()) << c.name;
    std::string bytes = pvl::test::ReadFileBytes(clean);
    const size_t at = bytes.find(mark);
    ASSERT_NE(at, std::string::npos) << c.name;
    bytes.insert(at + mark.size(), c.bytes);
    for (const auto& [mode, reference] : {std::pair{PVL_TURN_CLOCKWISE, "-rotate 90"}, {PVL_FLIP_VERTICAL, "-flip"}}) {
      const std::string shown = ShownByMagick(clean, reference);
      ASSERT_NE(shown.find(','), std::string::npos) << c.name;
      for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode) + (inPlace ? ", in place" : ""));
        const std::string tag = std::to_string(n++);
        const std::string source = dir_.write("s" + tag + ".gif", bytes);
        const std::string target = inPlace ? source : dir_.file("t" + tag + ".gif");
        ASSERT_EQ(Engine().RotatePVLImage(source.c_str(), target.c_str(), mode, 0, false, 1, ""), 0);
        EXPECT_EQ(ReadGif(target), Turned(before, mode));
        EXPECT_EQ(ShownByMagick(target), shown);
      }
    }
  }
}

}  // namespace
