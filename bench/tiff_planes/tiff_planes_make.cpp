// Writes the files bench/tiff_planes/run.sh reads: 16-bit RGBA (alpha from
// 0.3 to opaque) or CMYK ramps, a plane a sample, uncompressed, one strip a
// plane, as `convert -depth 16 -interlace plane -compress none` writes them
// (ImageMagick's own limits keep it from writing the tallest of them).
//   tiff_planes_make WIDTH HEIGHT rgba|cmyk OUT
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT rgba|cmyk OUT\n", argv[0]);
    return 2;
  }
  const uint32_t width = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const uint32_t height = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const bool cmyk = std::string(argv[3]) == "cmyk";
  if (width < 2 || height < 2) return 2;
  std::unique_ptr<TIFF, decltype(&TIFFClose)> t(TIFFOpen(argv[4], "w"), TIFFClose);
  if (!t) return 1;
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, height);
  if (!cmyk) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint16_t> plane(size_t{width} * height);
  for (uint16_t s = 0; s < 4; ++s) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const double across = double(x) / (width - 1), down = double(y) / (height - 1);
        const double v = s == 0 ? across : s == 1 ? down : s == 2 ? (across + down) / 2 : cmyk ? down / 4 : 0.3 + 0.7 * across;
        plane[size_t{y} * width + x] = static_cast<uint16_t>(v * 65535 + 0.5);
      }
    const auto size = static_cast<tmsize_t>(plane.size() * 2);
    if (TIFFWriteEncodedStrip(t.get(), s, plane.data(), size) != size) return 1;
  }
  return TIFFWriteDirectory(t.get()) ? 0 : 1;
}
