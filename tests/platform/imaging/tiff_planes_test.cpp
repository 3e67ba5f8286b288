// TIFF pages stored a plane a sample: RGBA, grey with alpha and CMYK of 8
// and 16 bits, in one strip a plane or several, in tiles, stored or
// compressed. Each reads as ImageMagick reads the same samples stored
// together, and reading it takes in about the file's own bytes, not a strip
// again for every row of a plane.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/kit_error.h"
#include "platform/imaging/kit_io.h"
#include "platform/imaging/tiff_codec.h"
#include "tests/support/command_output.h"
#include "tests/support/image_magick.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace pvl::imaging;
using pvl::test::ImageMagick;
using pvl::test::TempDir;

// A file in memory that counts the bytes read from it.
class CountingSource : public Source {
 public:
  explicit CountingSource(const std::string& bytes)
      : inner_(OpenBufferSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {}
  size_t Read(void* buffer, size_t size) override {
    const size_t got = inner_->Read(buffer, size);
    read_ += got;
    return got;
  }
  bool Seek(int64_t offset, int origin) override { return inner_->Seek(offset, origin); }
  int64_t Tell() override { return inner_->Tell(); }
  int64_t Size() override { return inner_->Size(); }
  uint64_t BytesRead() const { return read_; }

 private:
  SourcePtr inner_;
  uint64_t read_ = 0;
};

struct Kind {
  const char* name;
  uint16_t photometric, samples;
  bool alpha;
};

struct Layout {
  const char* name;
  uint16_t compression;
  uint32_t rowsPerStrip;  // 0: one strip a plane
  uint32_t tile;          // 0: strips
};

constexpr uint32_t kWidth = 37, kHeight = 61;

// Ramps that differ from sample to sample; alpha runs from clear to opaque
// across the picture, so that most pixels are neither.
uint32_t SampleAt(uint32_t x, uint32_t y, uint32_t sample, bool isAlpha, uint32_t max) {
  if (isAlpha) return (x + y) * max / (kWidth + kHeight - 2);
  return ((x * 2311 + y * 977 + sample * 15013) * 7) % (max + 1);
}

// Writes the picture with libtiff in the kind, depth and layout, a plane a
// sample or, with `interleaved`, the samples of each pixel together.
bool WritePicture(const std::string& path, const Kind& kind, uint16_t bits, const Layout& layout,
                  bool interleaved = false) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, kind.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, interleaved ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
  if (kind.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const uint32_t across = layout.tile ? layout.tile : kWidth;
  const uint32_t down = layout.tile ? layout.tile : layout.rowsPerStrip ? layout.rowsPerStrip : kHeight;
  if (layout.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tile);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, down);
  }
  const uint32_t max = (1u << bits) - 1;
  const uint32_t planes = interleaved ? 1 : kind.samples, perPlane = interleaved ? kind.samples : 1;
  bool ok = true;
  for (uint16_t plane = 0; plane < planes; ++plane)
    for (uint32_t top = 0; top < kHeight; top += down)
      for (uint32_t left = 0; left < kWidth; left += across) {
        // Tiles are whole at the edges; the last strip has the rows left.
        const uint32_t rows = layout.tile ? down : std::min(down, kHeight - top);
        std::vector<uint8_t> chunk(size_t{across} * rows * perPlane * bits / 8);
        for (uint32_t r = 0; r < rows && top + r < kHeight; ++r)
          for (uint32_t c = 0; c < across && left + c < kWidth; ++c)
            for (uint32_t k = 0; k < perPlane; ++k) {
              const uint32_t s = plane + k;
              const uint32_t v = SampleAt(left + c, top + r, s, kind.alpha && s + 1 == kind.samples, max);
              const size_t at = (size_t{r} * across + c) * perPlane + k;
              if (bits == 8) chunk[at] = static_cast<uint8_t>(v);
              else std::memcpy(chunk.data() + at * 2, &v, 2);  // host order, as libtiff takes it
            }
        const auto size = static_cast<tmsize_t>(chunk.size());
        ok = ok && (layout.tile ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, left, top, 0, plane), chunk.data(), size)
                                : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, top, plane), chunk.data(), size)) == size;
      }
  TIFFClose(t);
  return ok;
}

// ImageMagick's reading, at 8 bits a channel: RGBA (rounded from 16 bits
// so that it does not depend on how ImageMagick itself rounds) or RGB.
std::vector<int> TheirPixels(const std::string& path, bool alpha) {
  std::vector<int> pixels;
  if (alpha) {
    const std::string wide = pvl::test::CommandOutput(ImageMagick() + " '" + path + "' -depth 16 rgba:-");
    for (size_t i = 0; i + 1 < wide.size(); i += 2)
      pixels.push_back(((uint8_t(wide[i]) | uint8_t(wide[i + 1]) << 8) + 128) / 257);
  } else {
    const std::string narrow = pvl::test::CommandOutput(ImageMagick() + " '" + path + "' -depth 8 rgb:-");
    for (char c : narrow) pixels.push_back(uint8_t(c));
  }
  return pixels;
}

struct Read {
  std::vector<int> pixels;
  int32_t error = -1;
  uint64_t bytesRead = 0;
};

Read ReadOurs(const std::string& bytes, uint32_t bitsPerPixel) {
  CountingSource source(bytes);
  uint32_t w = 0, h = 0;
  GlobalBlock pixels = IS40_ReadTIFF(source, w, h, bitsPerPixel, nullptr, 0);
  Read r;
  r.error = IS40_GetLastError();
  r.bytesRead = source.BytesRead();
  if (pixels) r.pixels.assign(pixels.get(), pixels.get() + size_t{w} * h * bitsPerPixel / 8);
  return r;
}

const Kind kKinds[] = {
    {"rgba", PHOTOMETRIC_RGB, 4, true},
    {"greyAlpha", PHOTOMETRIC_MINISBLACK, 2, true},
    {"cmyk", PHOTOMETRIC_SEPARATED, 4, false},
};

const Layout kLayouts[] = {
    {"oneStrip", COMPRESSION_NONE, 0, 0},
    {"strips", COMPRESSION_NONE, 8, 0},
    {"oneStripLzw", COMPRESSION_LZW, 0, 0},
    {"stripsDeflate", COMPRESSION_ADOBE_DEFLATE, 7, 0},
    {"tiles", COMPRESSION_NONE, 0, 16},
    {"tilesLzw", COMPRESSION_LZW, 0, 32},
};

TEST(TiffPlanes, EveryLayoutReadsAsImageMagickReadsItOnceThrough) {
  ASSERT_FALSE(ImageMagick().empty()) << "ImageMagick is needed (scripts/packages/imaging.txt)";
  TempDir dir;
  for (const Kind& kind : kKinds)
    for (uint16_t bits : {8, 16})
      for (const Layout& layout : kLayouts) {
        const std::string name = std::string(kind.name) + std::to_string(bits) + layout.name;
        SCOPED_TRACE(name);
        const std::string path = dir.file(name + ".tif");
        ASSERT_TRUE(WritePicture(path, kind, bits, layout));
        const std::string bytes = pvl::test::ReadFileBytes(path);
        const Read ours = ReadOurs(bytes, kind.alpha ? 32 : 24);
        EXPECT_EQ(ours.error, kErrOk);
        // ImageMagick reads grey with alpha in planes wrongly: it reads the
        // same samples written together, in one stored strip.
        const std::string together = dir.file(name + "-together.tif");
        ASSERT_TRUE(WritePicture(together, kind, bits, kLayouts[0], true));
        const std::vector<int> theirs = TheirPixels(together, kind.alpha);
        ASSERT_EQ(ours.pixels.size(), theirs.size());
        // ImageMagick turns CMYK into RGB with its own rounding.
        int worst = 0;
        for (size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(ours.pixels[i] - theirs[i]));
        EXPECT_LE(worst, kind.alpha ? 0 : 1);
        // Each strip or tile once: the header and directory aside, no more
        // than the file (uncompressed tiles are read into memory, which reads
        // the file once more). A strip again for every row of a plane would
        // read hundreds of times the file.
        EXPECT_LE(ours.bytesRead, 2 * bytes.size() + 4096) << "of " << bytes.size();
      }
}

// Patches the first value of a LONG or SHORT tag of the first directory of
// a little-endian classic TIFF in place.
bool PatchFirstValue(std::string& bytes, uint16_t tag, uint32_t value) {
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 8 || bytes.compare(0, 2, "II") != 0) return false;
  const size_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const size_t entry = ifd + 2 + size_t{i} * 12;
    if (u16(entry) != tag) continue;
    const bool wide = u16(entry + 2) == TIFF_LONG;
    const size_t at = u32(entry + 4) * (wide ? 4 : 2) <= 4 ? entry + 8 : u32(entry + 8);
    for (size_t k = 0; k < (wide ? 4u : 2u); ++k) bytes[at + k] = char(value >> (8 * k));
    return true;
  }
  return false;
}

// A plane whose stored strip is shorter than its rows, by its byte count or
// because the file ends first, fails as a damaged file; it is not read on
// into the bytes that follow.
TEST(TiffPlanes, ShortPlaneStripsFail) {
  TempDir dir;
  for (uint16_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::string path = dir.file("planes.tif");
    ASSERT_TRUE(WritePicture(path, kKinds[0], bits, kLayouts[0]));
    const std::string whole = pvl::test::ReadFileBytes(path);
    ASSERT_FALSE(ReadOurs(whole, 32).pixels.empty());

    std::string shortCount = whole;
    ASSERT_TRUE(PatchFirstValue(shortCount, TIFFTAG_STRIPBYTECOUNTS, kWidth * bits / 8 * (kHeight - 1)));
    const Read counted = ReadOurs(shortCount, 32);
    EXPECT_TRUE(counted.pixels.empty());
    EXPECT_EQ(counted.error, kErrBadTIFF);

    // The first plane's strip moved to where the file ends before its rows do.
    std::string cut = whole;
    const size_t planeBytes = size_t{kWidth} * kHeight * bits / 8;
    ASSERT_TRUE(PatchFirstValue(cut, TIFFTAG_STRIPOFFSETS, static_cast<uint32_t>(cut.size() - planeBytes / 2)));
    const Read ended = ReadOurs(cut, 32);
    EXPECT_TRUE(ended.pixels.empty());
    EXPECT_EQ(ended.error, kErrBadTIFF);
  }
}

}  // namespace
