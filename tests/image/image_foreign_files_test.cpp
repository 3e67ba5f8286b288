// Small files of the kinds other programs write, made byte by byte here,
// read by our loaders and compared with gdk-pixbuf's reading of the same
// file where it has a loader for the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"
#include "tests/image/pixbuf_difference.h"
#include "tests/support/temp_dir.h"

namespace {

using pvl::test::ColourAt;
using pvl::test::PixbufDifference;
using pvl::test::Rgba;
using pvl::test::TempDir;

std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// ---- PCX ----------------------------------------------------------------

// An uncompressed-looking PCX (every byte below 0xC0 stands for itself) of
// 8-bit planes; `rows` holds, per row, the planes one after another.
std::string Pcx(uint32_t width, uint32_t height, uint8_t planes, const std::vector<uint8_t>& rows) {
  std::string h(128, '\0');
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = 8;
  h.replace(8, 2, Le16(width - 1));
  h.replace(10, 2, Le16(height - 1));
  h[65] = char(planes);
  h.replace(66, 2, Le16(width));
  return h + std::string(rows.begin(), rows.end());
}

// True-colour PCX files asked for as 8-bit keep their colours: they have no
// palette of their own, the reduction to 256 colours is used.
TEST(ForeignFiles, TrueColourPcxReadAsEightBit) {
  TempDir dir;
  const Rgba want[2] = {{10, 20, 30, 255}, {100, 110, 120, 255}};
  std::string rgb = Pcx(2, 1, 3, {10, 100, 20, 110, 30, 120});
  std::string rgba = Pcx(2, 1, 4, {10, 100, 20, 110, 30, 120, 255, 255});
  for (const std::string& bytes : {rgb, rgba}) {
    CImageObject image;
    ASSERT_EQ(image.Load(dir.write("t.pcx", bytes), CImageObject::kPcx8), 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 8u);
    EXPECT_EQ(image.GetPaletteSize(), 256u);
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(image, x, 0), want[x]) << x;
    CImageObject full;
    ASSERT_EQ(full.Load(dir.file("t.pcx")), 0);
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(full, x, 0), want[x]) << x;
  }
}

// ---- TGA ----------------------------------------------------------------

// Grey and alpha of the pixel (x, y) of the 4 x 3 test picture, counted in
// file order; the first two pixels of a row are alike so that RLE has a run.
uint8_t GreyAt(int x, int y) { return uint8_t(40 * std::max(x, 1) + 70 * y); }
uint8_t AlphaAt(int x, int y) { return uint8_t(x == 3 ? 0 : 255 - 60 * y); }

// A grey-and-alpha TGA (type 3 or 11, 16 bits, 8 alpha bits).
std::string GreyAlphaTga(bool rle, bool topDown) {
  std::string h(18, '\0');
  h[2] = char(rle ? 11 : 3);
  h.replace(12, 2, Le16(4));
  h.replace(14, 2, Le16(3));
  h[16] = 16;
  h[17] = char(8 | (topDown ? 0x20 : 0));
  std::string data;
  auto pixel = [](int x, int y) { return std::string{char(GreyAt(x, y)), char(AlphaAt(x, y))}; };
  for (int y = 0; y < 3; ++y) {
    if (rle)  // a run of two, then two raw pixels
      data += char(0x81) + pixel(0, y) + char(0x01) + pixel(2, y) + pixel(3, y);
    else
      for (int x = 0; x < 4; ++x) data += pixel(x, y);
  }
  return h + data;
}

TEST(ForeignFiles, GreyAndAlphaTga) {
  TempDir dir;
  for (bool rle : {false, true})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << "rle " << rle << " top-down " << topDown);
      std::string path = dir.write("g.tga", GreyAlphaTga(rle, topDown));
      CImageObject rgba, rgb;
      ASSERT_EQ(rgba.Load(path, CImageObject::kTga32), 0);
      EXPECT_EQ(PixbufDifference(path, rgba), 0);
      ASSERT_EQ(rgb.Load(path), 0);
      ASSERT_EQ(rgb.GetBitsPerPixel(), 24u);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
          uint32_t row = topDown ? y : 2 - y;
          uint8_t g = GreyAt(x, y);
          EXPECT_EQ(ColourAt(rgba, x, row), (Rgba{g, g, g, AlphaAt(x, y)})) << x << "," << y;
          EXPECT_EQ(ColourAt(rgb, x, row), (Rgba{g, g, g, 255})) << x << "," << y;
        }
    }
}

// ---- BMP ----------------------------------------------------------------

// A 16-colour BMP of 5 x 3 pixels with an info header of infoSize bytes
// (40: Windows; 16 and 64: OS/2 2.x) and palette entries of entryBytes.
std::string SixteenColourBmp(uint32_t infoSize, uint32_t entryBytes) {
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    palette += {char(i * 16), char(255 - i * 16), char(i * 37)};
    if (entryBytes == 4) palette += '\0';
  }
  std::string rows;
  for (int y = 0; y < 3; ++y) {
    std::string row(4, '\0');
    for (int x = 0; x < 5; ++x) row[x / 2] = char(row[x / 2] | (((x + 3 * y) & 15) << (x % 2 ? 0 : 4)));
    rows += row;
  }
  std::string info = Le32(infoSize) + Le32(5) + Le32(3) + Le16(1) + Le16(4);
  info += Le32(0) + Le32(uint32_t(rows.size())) + Le32(2835) + Le32(2835) + Le32(16) + Le32(0);
  info.resize(infoSize, '\0');
  uint32_t offset = uint32_t(14 + info.size() + palette.size());
  return "BM" + Le32(offset + uint32_t(rows.size())) + Le32(0) + Le32(offset) + info + palette + rows;
}

// OS/2 2.x bitmaps, also with the short header and with 3-byte palette
// entries, read as gdk-pixbuf reads the same picture in Windows form.
TEST(ForeignFiles, SixteenColourOs2Bmp) {
  TempDir dir;
  std::string windows = dir.write("w.bmp", SixteenColourBmp(40, 4));
  struct { uint32_t infoSize, entryBytes; } cases[] = {{64, 4}, {64, 3}, {16, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.infoSize << "-byte header, " << c.entryBytes << "-byte entries");
    for (int32_t code : {CImageObject::kNone, CImageObject::kBmp}) {
      CImageObject image;
      ASSERT_EQ(image.Load(dir.write("os2.bmp", SixteenColourBmp(c.infoSize, c.entryBytes)), code), 0);
      EXPECT_EQ(PixbufDifference(windows, image), 0) << code;
    }
  }
}

// ---- GIF ----------------------------------------------------------------

// LZW data of 2-bit indices that keeps the code size at 3 bits: a clear
// code before every index.
std::string GifImageData(const std::vector<uint8_t>& indices) {
  std::vector<uint32_t> codes;
  for (uint8_t v : indices) codes.insert(codes.end(), {4u, v});
  codes.push_back(5);
  std::string packed;
  uint32_t bits = 0, count = 0;
  for (uint32_t c : codes) {
    bits |= c << count;
    for (count += 3; count >= 8; count -= 8, bits >>= 8) packed += char(bits & 0xFF);
  }
  if (count) packed += char(bits & 0xFF);
  return std::string(1, '\x02') + char(packed.size()) + packed + '\0';
}

std::string Gif(uint32_t screenW, uint32_t screenH, const std::string& globalTable, uint32_t left, uint32_t top,
                uint32_t w, uint32_t h, const std::string& localTable, const std::vector<uint8_t>& indices) {
  auto flags = [](const std::string& table) { return table.empty() ? 0 : 0x80 | (table.size() == 6 ? 0 : 1); };
  std::string d = "GIF89a" + Le16(screenW) + Le16(screenH) + char(flags(globalTable)) + '\0' + '\0' + globalTable;
  d += ',' + Le16(left) + Le16(top) + Le16(w) + Le16(h) + char(flags(localTable)) + localTable;
  return d + GifImageData(indices) + ';';
}

// Colour tables only in the frame, or none at all, a first frame smaller
// than the screen, and a screen of no size.
TEST(ForeignFiles, GifTablesAndSmallFirstFrame) {
  TempDir dir;
  const std::string redBlue("\xFF\x00\x00\x00\x00\xFF", 6);
  const std::vector<uint8_t> indices = {0, 1, 1, 0, 1, 0, 0, 1};
  // Frames with a table of their own read as gdk-pixbuf reads them, where
  // the frame covers the screen.
  for (const std::string& bytes : {Gif(4, 2, "", 0, 0, 4, 2, redBlue, indices),
                                   Gif(6, 4, redBlue, 1, 1, 4, 2, "", indices),
                                   Gif(6, 4, "", 1, 1, 4, 2, redBlue, indices)}) {
    std::string path = dir.write("t.gif", bytes);
    CImageObject image;
    ASSERT_EQ(image.Load(path), 0);
    EXPECT_EQ(image.GetFormat(), CImageObject::kGif);
    EXPECT_EQ(PixbufDifference(path, image, false), 0);
  }
  // A screen of no size gives the offset nothing to be measured from: the
  // frame is the picture, at its own size (as ImageMagick reads it), and
  // the offset does not grow a canvas of 65,535 columns.
  {
    std::string path = dir.write("z.gif", Gif(0, 0, redBlue, 65535, 3327, 4, 2, "", indices));
    CImageObject::Size size{};
    uint32_t bits = 0;
    ASSERT_EQ(CImageObject::GetImageFileInfo(path, size, bits), 0);
    EXPECT_EQ(size, (CImageObject::Size{4, 2}));
    CImageObject image;
    ASSERT_EQ(image.Load(path), 0);
    ASSERT_EQ(image.GetWidth(), 4u);
    ASSERT_EQ(image.GetHeight(), 2u);
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(ColourAt(image, i % 4, i / 4), indices[i] ? (Rgba{0, 0, 255, 255}) : (Rgba{255, 0, 0, 255})) << i;
  }
  // No table at all: the file leaves the colours to the reader (gdk-pixbuf
  // refuses it); a grey ramp keeps the indices apart.
  std::string path = dir.write("n.gif", Gif(4, 2, "", 0, 0, 4, 2, "", indices));
  CImageObject image;
  ASSERT_EQ(image.Load(path), 0);
  ASSERT_EQ(image.GetWidth(), 4u);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(ColourAt(image, i % 4, i / 4), indices[i] ? (Rgba{255, 255, 255, 255}) : (Rgba{0, 0, 0, 255})) << i;
}

// ---- EMF ----------------------------------------------------------------

std::string EmfRecord(uint32_t type, std::initializer_list<uint32_t> values) {
  std::string r = Le32(type) + Le32(uint32_t(8 + 4 * values.size()));
  for (uint32_t v : values) r += Le32(v);
  return r;
}

// A picture frame of 100 x 100 mm on a reference device of 3.2 pixels per
// millimetre, with a red square drawn from 10 to 90 mm: the frame leaves a
// margin of 10 mm around the drawing.
std::string FramedEmf() {
  std::string records = EmfRecord(39, {1, 0, 0x0000FF, 0}) + EmfRecord(37, {1}) +  // red brush
                        EmfRecord(43, {32, 32, 288, 288}) + EmfRecord(14, {0, 16, 20});
  std::string header = Le32(1) + Le32(88);
  for (uint32_t v : {32u, 32u, 287u, 287u, 0u, 0u, 10000u, 10000u}) header += Le32(v);  // bounds, frame
  header += Le32(0x464D4520) + Le32(0x10000) + Le32(uint32_t(88 + records.size())) + Le32(5);
  header += Le16(2) + Le16(0) + Le32(0) + Le32(0) + Le32(0);
  header += Le32(1024) + Le32(768) + Le32(320) + Le32(240);  // device pixels, millimetres
  return header + records;
}

// The whole frame is drawn at 96 dpi: the square sits in the middle with
// the frame's margin around it, as the frame says.
TEST(ForeignFiles, EmfFillsItsFrame) {
  TempDir dir;
  CImageObject image;
  ASSERT_EQ(image.Load(dir.write("f.emf", FramedEmf())), 0);
  ASSERT_EQ(image.GetWidth(), 378u);  // 100 mm at 96 dpi
  ASSERT_EQ(image.GetHeight(), 378u);
  const Rgba red{255, 0, 0, 255}, background{0, 0, 0, 255};
  // The square spans 37.8 to 340.2 pixels each way.
  for (uint32_t at : {45u, 189u, 330u}) {
    EXPECT_EQ(ColourAt(image, at, 189), red) << at;
    EXPECT_EQ(ColourAt(image, 189, at), red) << at;
  }
  for (uint32_t at : {5u, 30u, 348u, 372u}) {
    EXPECT_EQ(ColourAt(image, at, 189), background) << at;
    EXPECT_EQ(ColourAt(image, 189, at), background) << at;
  }
}

// ---- WMF ----------------------------------------------------------------

std::string WmfRecord(uint16_t function, std::initializer_list<uint16_t> params) {
  std::string r = Le32(uint32_t(3 + params.size())) + Le16(function);
  for (uint16_t p : params) r += Le16(p);
  return r;
}

// A placeable WMF of 100 x 100 units at 96 units per inch (a unit is a
// pixel) holding the records, which may create up to 8 objects.
std::string Wmf(const std::string& records) {
  std::string body = WmfRecord(0x020B, {0, 0}) + WmfRecord(0x020C, {100, 100}) + records + WmfRecord(0, {});
  std::string placeable = Le32(0x9AC6CDD7) + Le16(0) + Le16(0) + Le16(0) + Le16(100) + Le16(100) + Le16(96) + Le32(0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < placeable.size(); i += 2) checksum ^= uint16_t(uint8_t(placeable[i]) | uint8_t(placeable[i + 1]) << 8);
  std::string header = Le16(1) + Le16(9) + Le16(0x300) + Le32(uint32_t(9 + body.size() / 2)) + Le16(8) + Le32(64) + Le16(0);
  return placeable + Le16(checksum) + header + body;
}

std::string WmfBrush(uint32_t colorref) { return WmfRecord(0x02FC, {0, uint16_t(colorref), uint16_t(colorref >> 16), 0}); }
std::string WmfPen(uint16_t style, uint16_t width, uint32_t colorref) {
  return WmfRecord(0x02FA, {style, width, 0, uint16_t(colorref), uint16_t(colorref >> 16)});
}
std::string WmfSelect(uint16_t object) { return WmfRecord(0x012D, {object}); }
std::string WmfRectangle(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
  return WmfRecord(0x041B, {bottom, right, top, left});
}

// Fills take the brush's exact colour (not the nearest named colour, and
// whole whatever the background mode), and a 13-unit pen is drawn 13
// pixels wide over what lies beneath; the page's background shows where
// nothing is drawn.
TEST(ForeignFiles, WmfDrawsExactColoursAndThickPens) {
  constexpr uint16_t kNullPen = 5;
  std::string records = WmfRecord(0x0102, {1});                                              // transparent background mode
  records += WmfBrush(0xFFFFFF) + WmfSelect(0) + WmfPen(kNullPen, 0, 0) + WmfSelect(1) +   // objects 0, 1
             WmfRectangle(0, 0, 100, 50);                                                  // white top half
  records += WmfBrush(0x0000FF) + WmfSelect(2) + WmfPen(0, 13, 0) + WmfSelect(3) +        // objects 2, 3
             WmfRectangle(30, 30, 70, 70);                                                 // red, black 13-unit pen
  records += WmfBrush(0x1E1EC8) + WmfSelect(4) + WmfSelect(1) + WmfRectangle(80, 80, 100, 100);  // (200,30,30)
  TempDir dir;
  CImageObject image;
  ASSERT_EQ(image.Load(dir.write("p.wmf", Wmf(records))), 0);
  EXPECT_EQ(image.GetFormat(), CImageObject::kWmf);
  ASSERT_EQ(image.GetWidth(), 100u);
  ASSERT_EQ(image.GetHeight(), 100u);
  const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255}, black{0, 0, 0, 255}, brick{200, 30, 30, 255};
  struct { uint32_t x, y; Rgba colour; } expected[] = {
      {10, 10, white}, {50, 10, white}, {50, 50, red}, {45, 60, red}, {90, 90, brick},
      // The pen spans 23.5 to 36.5 and 63.5 to 76.5 each way, over white and red alike.
      {21, 40, white}, {26, 40, black}, {34, 40, black}, {39, 40, red}, {61, 40, red}, {66, 40, black},
      {74, 40, black}, {79, 40, white}, {50, 21, white}, {50, 26, black}, {50, 34, black}, {50, 66, black},
      // Nothing is drawn below the white half outside the square: the background.
      {10, 90, black}, {90, 60, black},
  };
  for (const auto& e : expected) EXPECT_EQ(ColourAt(image, e.x, e.y), e.colour) << e.x << "," << e.y;
}

}  // namespace
