// Image files for the engine's tests: written by our own image object, with
// metadata set through the metadata library, and multi-page TIFFs written
// with libtiff directly.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>

#include "image/image_object.h"
#include "platform/metadata/metadata_library.h"

namespace pvl::test {

// A JPEG of noise-like pixels, of the size: large enough as a file that
// the Notes road's work files and limits come into play.
inline std::string WriteNoiseJpeg(const std::string& path, uint32_t width = 300, uint32_t height = 200) {
  CImageObject image;
  EXPECT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  for (size_t i = 0; i < image.GetBufferSize(); ++i) p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  EXPECT_EQ(image.Save(path, CImageObject::kJpg), 0);
  return path;
}

// A colour gradient of the size in the format (internal code).
inline void WriteTestImage(const std::string& path, int32_t code, uint32_t width = 40, uint32_t height = 30) {
  CImageObject image;
  ASSERT_EQ(image.Allocate(width, height, 24), 0);
  uint8_t* p = image.GetPixels();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = p + (static_cast<size_t>(y) * width + x) * 3;
      px[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      px[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      px[2] = static_cast<uint8_t>((x + y) * 3);
    }
  }
  if (code == CImageObject::kGif) {
    ASSERT_EQ(image.ConvertTo8Bit(nullptr, 0), 0);
  }
  ASSERT_EQ(image.Save(path, code), 0) << path;
}

// Sets the EXIF orientation tag of an image file (creating the EXIF block).
inline void SetOrientation(const std::string& path, int16_t orientation) {
  HPVLSESSION session = cNewSession();
  ASSERT_NE(session, nullptr);
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  ASSERT_EQ(cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc), 1);
  if (exif == nullptr) exif = cNewEXIF();
  ASSERT_EQ(cEXIF_PutOrientation(exif, orientation), 1);
  std::u16string message;
  ASSERT_EQ(cMergeMetadata(path.c_str(), path.c_str(), exif, nullptr, &message), 1);
  cDestroyEXIF(exif);
  if (iptc) cDestroyIPTC(iptc);
  cDestroySession(session);
}

// The EXIF orientation of an image file; -1 when it has none.
inline int ReadOrientation(const std::string& path) {
  HPVLSESSION session = cNewSession();
  HPVLEXIF exif = nullptr;
  HPVLIPTC iptc = nullptr;
  int result = -1;
  if (cGetImageFileMetadata(path.c_str(), 0, 0, &exif, &iptc) == 1 && exif != nullptr) {
    int16_t value = 0;
    if (cEXIF_GetOrientation(exif, &value) == 1) result = value;
  }
  if (exif) cDestroyEXIF(exif);
  if (iptc) cDestroyIPTC(iptc);
  cDestroySession(session);
  return result;
}

// A TIFF of `pages` pages: 1-bit fax pages or 24-bit colour pages.
inline void WriteMultiPageTiff(const std::string& path, int pages, bool oneBit) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const uint32_t width = 64, height = 16;
  for (int page = 0; page < pages; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, oneBit ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, oneBit ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, oneBit ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, oneBit ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, pages);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    const size_t rowBytes = oneBit ? width / 8 : width * 3;
    std::string row(rowBytes, '\0');
    for (uint32_t y = 0; y < height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<char>((y * 17 + i * 5 + page) & 0xFF);
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

}  // namespace pvl::test
