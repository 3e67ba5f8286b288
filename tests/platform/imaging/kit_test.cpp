/*
 * Tests the imaging kit's file and memory I/O, TIFF, BMP, JPEG and GIF codecs, JPEG transforms on
 * byte buffers and file-type guessing. Most tests write pixels from Pattern with one kit call into
 * a file or MemoryDest, open a source on the result and read it back with the matching reader,
 * comparing bytes with the input. The BMP test also decodes with gdk-pixbuf and the CMYK test
 * encodes with TurboJPEG, so the kit is checked against readers and writers outside it. File tests
 * each use their own TempDir.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/jpeg_transform.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_guess.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/raster_formats.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::TempDir;

// Smooth ramps that rise and fall, a different one per channel.
std::vector<uint8_t> Pattern(uint32_t w, uint32_t h, uint32_t bytes) {
  std::vector<uint8_t> p(size_t{w} * h * bytes);
  // Each byte is a triangle wave, |(x*6 + y*4 + c*50) mod 510 - 255|, so values fall from 255 to 0
  // and rise again; e.g. x=0, y=0, c=1 gives |50 - 255| = 205, and x=10, y=0, c=0 gives |60 - 255|
  // = 195.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < bytes; ++c)
        p[(size_t{y} * w + x) * bytes + c] = static_cast<uint8_t>(std::abs(int((x * 6 + y * 4 + c * 50) % 510) - 255));
  return p;
}

// The target must keep its old bytes until the destination is closed as complete, and closing with
// false must leave it untouched.
TEST(KitIo, FileDestinationAppearsOnlyWhenComplete) {
  TempDir dir;
  std::string target = dir.write("target.bin", "old");
  DestPtr dest = IS40_OpenFileDest(target);
  ASSERT_TRUE(dest);
  ASSERT_TRUE(dest->Write("new content", 11));
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");  // not yet
  EXPECT_EQ(IS40_CloseDest(dest, false), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");  // abandoned
  dest = IS40_OpenFileDest(target);
  ASSERT_TRUE(dest->Write("new content", 11));
  EXPECT_EQ(IS40_CloseDest(dest, true), 0);
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "new content");
  // Exactly one regular file remaining shows that neither close left a second file in the folder.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A destination inside a folder that does not exist fails to open, and the failure is recorded
  // for IS40_GetLastError.
  EXPECT_FALSE(IS40_OpenFileDest(dir.file("missing/x.bin")));
  EXPECT_EQ(IS40_GetLastError(), kErrFileOpen);
  EXPECT_FALSE(IS40_OpenFileSource(dir.file("none")));
  EXPECT_FALSE(IS40_OpenFileSource(dir.str()));  // a folder is no file
}

TEST(KitIo, AKilledSaveLeavesNothingBehind) {
  TempDir dir;
  std::string target = dir.write("t.png", "old");
  // The kill must hit only a child process: it writes 16 chunks of 64 KiB into a destination it
  // never closes, then raises SIGKILL, which cannot be caught, so no destructor or handler runs
  // before it dies.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DestPtr dest = IS40_OpenFileDest(target);
    std::string chunk(1 << 16, 'x');
    for (int i = 0; dest && i < 16; ++i) dest->Write(chunk.data(), chunk.size());
    ::raise(SIGKILL);
    // Reached only if raise returns; exit code 2 then fails the parent's WIFSIGNALED check.
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // After the kill the folder must hold only t.png, still with its old bytes.
  EXPECT_EQ(names, std::vector<std::string>{"t.png"});
  EXPECT_EQ(pvl::test::ReadFileBytes(target), "old");
}

TEST(KitIo, MemorySourceServesReadsThroughCallbacks) {
  std::string data = "0123456789";
  struct Cursor { const std::string* s; size_t at; } cursor{&data, 0};
  MemorySourceCallbacks callbacks;
  // Copies at most what remains of the ten bytes and advances the cursor, returning 0 once all are
  // used.
  callbacks.read = [](void* user, void* buffer, size_t size) -> size_t {
    auto* c = static_cast<Cursor*>(user);
    size_t n = std::min(size, c->s->size() - c->at);
    std::memcpy(buffer, c->s->data() + c->at, n);
    c->at += n;
    return n;
  };
  SourcePtr source = IS40_OpenMemorySource(callbacks, &cursor);
  ASSERT_TRUE(source);
  char buffer[4] = {};
  EXPECT_EQ(source->Read(buffer, 3), 3u);
  EXPECT_TRUE(source->Seek(5, 0));  // forward without a seek callback
  EXPECT_EQ(source->Read(buffer, 4), 4u);
  // Getting "5678" shows the forward skip landed at offset 5 after the first read of three bytes.
  EXPECT_EQ(std::string(buffer, 4), "5678");
  EXPECT_FALSE(source->Seek(0, 0));  // backwards needs the callback
  // Callbacks with no read function are refused.
  EXPECT_FALSE(IS40_OpenMemorySource(MemorySourceCallbacks{}, nullptr));
}

// Every compression, at every depth, either written as asked or replaced by
// one libtiff can encode, and read back unchanged (JPEG closely).
TEST(KitTiff, EveryCompressionAtEveryDepth) {
  TempDir dir;
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
  // 99 is no TIFF compression code; IS40_TIFFCompressionUsed reports what the writer will store
  // instead, and tag 259 (Compression) in the written file must match it.
  const int32_t compressions[] = {1, 2, 3, 4, 5, 7, 8, 32771, 32773, 32909, 32946, 99};
  for (uint32_t bits : {1u, 8u, 24u, 32u}) {
    std::vector<uint8_t> pixels = Pattern(40, 30, std::max(1u, bits / 8));
    size_t row = RowBytes(40, bits);
    if (bits == 1) {
      // Only the bits inside the image count; keep the padding clear.
      for (uint32_t y = 0; y < 30; ++y) pixels[y * row + row - 1] &= 0x00;
    }
    for (int32_t compression : compressions) {
      SCOPED_TRACE(std::to_string(bits) + " bits, compression " + std::to_string(compression));
      int32_t used = IS40_TIFFCompressionUsed(compression, bits);
      std::string path = dir.file("c.tif");
      DestPtr dest = IS40_OpenFileDest(path);
      ASSERT_EQ(IS40_WriteTIFF(*dest, pixels.data(), 40, 30, bits, row, palette.data(), compression,
                               Density{96, 96, 2}, 1),
                0);
      ASSERT_EQ(IS40_CloseDest(dest, true), 0);
      SourcePtr source = IS40_OpenFileSource(path);
      uint32_t value = 0;
      // Directory 0 is the first image in the file.
      ASSERT_TRUE(IS40_GetTIFFTag(*source, 0, 259, value));
      EXPECT_EQ(static_cast<int32_t>(value), used);
      uint32_t w = 0, h = 0;
      Palette back{};
      GlobalBlock read = IS40_ReadTIFF(*source, w, h, bits, back.data(), 0);
      ASSERT_TRUE(read);
      ASSERT_EQ(w, 40u);
      int worst = 0;
      double total = 0;
      for (size_t i = 0; i < row * 30; ++i) {
        total += std::abs(int(pixels[i]) - int(read.get()[i]));
        if (bits == 1) {
          // Ink is black in the file (photometric 1: 0 is black), and a set
          // bit on reading.
          worst = std::max(worst, int(uint8_t(~pixels[i]) != read.get()[i]) * 255);
        } else {
          worst = std::max(worst, std::abs(int(pixels[i]) - int(read.get()[i])));
        }
      }
      // Compression 7 is JPEG in TIFF: lossy, so only the mean absolute difference per byte is
      // bounded; every other compression must give back the exact bytes.
      if (used == 7) {
        EXPECT_LE(total / double(row * 30), 3.0);  // lossy: close on average
      } else {
        EXPECT_EQ(worst, 0);
      }
    }
  }
}

TEST(KitBmp, RunLengthEightBitRoundTrip) {
  TempDir dir;
  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(255 - i), 255};
  std::vector<uint8_t> pixels(33 * 9);
  // Each 33-pixel row starts with a run of 20 pixels at index 7, which run-length coding can
  // shorten, then 13 varying indices.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 33 < 20) ? 7 : static_cast<uint8_t>(i);
  std::string path = dir.file("rle.bmp");
  DestPtr dest = IS40_OpenFileDest(path);
  ASSERT_EQ(IS40_WriteBMP(*dest, pixels.data(), 33, 9, 8, 33, 256, palette.data(), Density{}, kBmpWriteRLE), 0);
  ASSERT_EQ(IS40_CloseDest(dest, true), 0);
  // A raw 8-bit file would take 54 header bytes, 1024 for 256 four-byte palette entries, and 9
  // rows of 33 pixels padded to 36 bytes.
  EXPECT_LT(std::filesystem::file_size(path), 54u + 1024u + 36u * 9u);  // smaller than raw
  SourcePtr source = IS40_OpenFileSource(path);
  uint32_t w = 0, h = 0;
  Palette back{};
  GlobalBlock read = IS40_ReadBMP(*source, w, h, 8, back.data());
  ASSERT_TRUE(read);
  EXPECT_EQ(std::vector<uint8_t>(read.get(), read.get() + pixels.size()), pixels);
  // And as another reader sees it.
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  ASSERT_TRUE(pixbuf);
  // Row 2 of gdk-pixbuf's top-down rows is compared with row 2 of the kit's buffer. At that spot i
  // = 2*33 + 25 = 91, past the run, so the index is 91 and the palette entry is {91, 91, 164}.
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + 2 * gdk_pixbuf_get_rowstride(pixbuf) +
                    25 * gdk_pixbuf_get_n_channels(pixbuf);
  uint8_t index = pixels[2 * 33 + 25];
  EXPECT_EQ(p[0], palette[index].red);
  EXPECT_EQ(p[2], palette[index].blue);
  g_object_unref(pixbuf);
}

TEST(KitJpeg, TransformEntryPointOnBytes) {
  MemoryDest out;
  std::vector<uint8_t> rgb = Pattern(48, 32, 3);
  ASSERT_EQ(IS40_WriteJPG(out, rgb.data(), 48, 32, 24, 48 * 3, 90, Density{72, 72, 1}, false), 0);
  std::vector<uint8_t>& jpeg = out.Bytes();
  std::vector<uint8_t> turned;
  // Rotating the 48 x 32 image a quarter turn must give 32 x 48.
  ASSERT_EQ(TransformJpegBytes(jpeg.data(), jpeg.size(), kJpegRotate90, turned), 0);
  SourcePtr source = OpenBufferSource(turned.data(), turned.size());
  uint32_t w = 0, h = 0, bits = 0;
  Density density;
  ASSERT_TRUE(IS40_GetJPGDims(*source, w, h, bits, &density));
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 48u);
  EXPECT_EQ(density.x, 72);  // markers are copied
  EXPECT_EQ(density.unit, 1);
  EXPECT_TRUE(JpegTransformIsPerfect(jpeg.data(), jpeg.size(), kJpegRotate90));
  // 9 is not among the transform codes.
  EXPECT_EQ(TransformJpegBytes(jpeg.data(), jpeg.size(), 9, turned), kErrBadParam);
  std::vector<uint8_t> junk(100, 0x55);
  EXPECT_EQ(TransformJpegBytes(junk.data(), junk.size(), kJpegRotate90, turned), kErrBadJPG);
  std::vector<uint8_t> cropped;
  ASSERT_EQ(CropJpegBytes(jpeg.data(), jpeg.size(), {20, 20, 40, 30}, cropped), 0);
  source = OpenBufferSource(cropped.data(), cropped.size());
  ASSERT_TRUE(IS40_GetJPGDims(*source, w, h, bits, nullptr));
  EXPECT_EQ(w, 24u);  // left moved down to 16
  // 14 = 30 - 16, so the top also moves down to 16 while the bottom stays at 30.
  EXPECT_EQ(h, 14u);
  // A crop starting at column 60 lies past the 48-pixel width.
  EXPECT_EQ(CropJpegBytes(jpeg.data(), jpeg.size(), {60, 0, 70, 10}, cropped), kErrBadParam);

  // Markers copied along can make the result far larger than the image data
  // alone could be; it still comes out whole, the same in either buffer.
  std::vector<uint8_t> marked(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < 3; ++i) {
    // Each comment marker is FF FE with length FFFF; the length counts its own two bytes, leaving
    // 65533 data bytes, so each marker takes 65537 bytes in all.
    marked.insert(marked.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    marked.insert(marked.end(), 65533, static_cast<uint8_t>('a' + i));
  }
  marked.insert(marked.end(), jpeg.begin() + 2, jpeg.end());
  JpegBuffer big;
  ASSERT_EQ(TransformJpegBytes(marked.data(), marked.size(), kJpegRotate90, big), 0);
  ASSERT_EQ(TransformJpegBytes(marked.data(), marked.size(), kJpegRotate90, turned), 0);
  // The JpegBuffer and vector outputs must hold identical bytes.
  ASSERT_EQ(std::vector<uint8_t>(big.data(), big.data() + big.size()), turned);
  // More than 3 * 65537 bytes shows that all three comments were carried over.
  EXPECT_GT(turned.size(), 3u * 65537);
  source = OpenBufferSource(big.data(), big.size());
  ASSERT_TRUE(IS40_GetJPGDims(*source, w, h, bits, nullptr));
  EXPECT_EQ(w, 32u);
  EXPECT_EQ(h, 48u);
}

TEST(KitGuess, SignaturesAndHeaderlessFormats) {
  // A WBMP has no signature: its header gives type 0, header 0, width 8 and height 2, so it is
  // accepted only when exactly 2 rows of 1 byte follow.
  struct Case { std::string bytes; int32_t expected; } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'x'), kFileJPG},
      {std::string("GIF89a") + std::string(60, '\0'), kFileGIF},
      {std::string("II*\0", 4) + std::string(60, '\0'), kFileTIFF},
      {std::string("MM\0*", 4) + std::string(60, '\0'), kFileTIFF},
      {std::string("8BPS\0\1", 6) + std::string(60, '\0'), kFilePSD},
      {std::string("\0\0\x08\x02", 4) + std::string(2, '\xff'), kFileWBMP},  // 8 x 2, 1 byte a row
      {std::string("\0\0\x08\x02", 4) + std::string(3, '\xff'), kFileUnknown},  // size does not fit
      {std::string("hello world"), kFileUnknown},
      {std::string(), kFileUnknown},
  };
  for (const auto& c : cases) {
    SourcePtr source = OpenBufferSource(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(IS40_GuessFileType(*source), c.expected) << c.bytes.size();
  }
}

}  // namespace

#include <turbojpeg.h>

namespace {

// CMYK JPEGs (as print workflows write them, with the Adobe marker) come
// out as RGB.
TEST(KitJpeg, CmykFilesReadAsRgb) {
  // Left half pure red ink-wise (no cyan, full magenta and yellow), right
  // half black. TurboJPEG takes CMYK as ink amounts and stores them the
  // Adobe way.
  const int w = 16, h = 8;
  std::vector<uint8_t> cmyk(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Left pixels have no cyan (255), full magenta and yellow (0) and no black (255), which is
      // red; right pixels have full black.
      uint8_t* p = cmyk.data() + (size_t(y) * w + x) * 4;
      if (x < w / 2) { p[0] = 255; p[1] = 0; p[2] = 0; p[3] = 255; }  // inverted: 255 is no ink
      else { p[0] = 255; p[1] = 255; p[2] = 255; p[3] = 0; }
    }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Pitch 0 tells TurboJPEG the rows are packed at w * 4 bytes.
  ASSERT_EQ(tjCompress2(handle, cmyk.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0), 0);
  SourcePtr source = OpenBufferSource(jpeg, size);
  uint32_t width = 0, height = 0, bits = 0;
  ASSERT_TRUE(IS40_GetJPGDims(*source, width, height, bits, nullptr));
  // The header read reports 4 bytes a pixel for a CMYK file.
  EXPECT_EQ(bits, 32u);
  // The dimension read consumed the header, so the source goes back to the start before the full
  // read.
  ASSERT_TRUE(IS40_Seek(*source, 0, 0));
  GlobalBlock rgb = IS40_ReadJPG(*source, width, height, 24);
  ASSERT_TRUE(rgb);
  // Pixels at columns 2 and 12 of row 2 lie away from the colour edge at column 8, where
  // compression blurs the two halves together.
  const uint8_t* left = rgb.get() + (2 * w + 2) * 3;
  const uint8_t* right = rgb.get() + (2 * w + 12) * 3;
  EXPECT_GT(left[0], 240);
  EXPECT_LT(left[1], 15);
  EXPECT_LT(left[2], 15);
  EXPECT_LT(right[0] + right[1] + right[2], 30);
  tjFree(jpeg);
  tjDestroy(handle);
}

}  // namespace

#include "platform/imaging/gif_codec.h"

namespace {

// Progressive JPEGs and interlaced GIFs, which our image object never
// writes but other programs do, read back like their plain forms.
TEST(KitCodecs, ProgressiveJpegAndInterlacedGif) {
  std::vector<uint8_t> rgb = Pattern(37, 21, 3);
  MemoryDest plain, progressive;
  ASSERT_EQ(IS40_WriteJPG(plain, rgb.data(), 37, 21, 24, 37 * 3, 90, Density{}, false), 0);
  ASSERT_EQ(IS40_WriteJPG(progressive, rgb.data(), 37, 21, 24, 37 * 3, 90, Density{}, true), 0);
  EXPECT_NE(plain.Bytes(), progressive.Bytes());
  SourcePtr a = OpenBufferSource(plain.Bytes().data(), plain.Bytes().size());
  SourcePtr b = OpenBufferSource(progressive.Bytes().data(), progressive.Bytes().size());
  uint32_t w = 0, h = 0;
  // Both reads go into the same w and h, which hold 37 x 21 after either.
  GlobalBlock pa = IS40_ReadJPG(*a, w, h, 24), pb = IS40_ReadJPG(*b, w, h, 24);
  ASSERT_TRUE(pa && pb);
  int worst = 0;
  for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int(pa.get()[i]) - int(pb.get()[i])));
  // Progressive and baseline encodings at the same quality may differ by a few levels per byte,
  // not more.
  EXPECT_LE(worst, 4);

  Palette palette{};
  for (int i = 0; i < 256; ++i) palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 255};
  std::vector<uint8_t> indices = Pattern(37, 21, 1);
  MemoryDest gif;
  // Index 5 passed to the writer must come back as the transparent index, with its palette entry's
  // fourth field set to 0.
  ASSERT_EQ(IS40_WriteGIF(gif, indices.data(), 37, 21, 37, 1, 5, 8, palette.data()), 0);
  SourcePtr source = OpenBufferSource(gif.Bytes().data(), gif.Bytes().size());
  int32_t transparent = -1;
  Palette back{};
  GlobalBlock read = IS40_ReadGIF(*source, w, h, 8, back.data(), transparent);
  ASSERT_TRUE(read);
  EXPECT_EQ(transparent, 5);
  EXPECT_EQ(back[5].fourth, 0);
  EXPECT_EQ(std::vector<uint8_t>(read.get(), read.get() + indices.size()), indices);
}

}  // namespace
