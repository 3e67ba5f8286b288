// Image files for the metadata tests, and exiftool as an independent reader.
// Files are written with the Debian libraries directly, so these tests do not
// depend on our own codecs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/exiftool_tags.h"
#include "tests/support/tiff_page_fields.h"

namespace pvl::test {

// A gradient so that every scan line differs.
inline std::vector<uint8_t> TestPixels(int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // Red is x*7, green y*11 and blue x^y, each cut to a byte; pixel (3, 2) is 21, 22, 1.
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 11), p[2] = static_cast<uint8_t>(x ^ y);
    }
  return rgb;
}

inline void WriteJpeg(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  // libjpeg's jpeg_set_defaults reads in_color_space, so the colour space must be set before that
  // call.
  c.image_width = width, c.image_height = height, c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> rgb = TestPixels(width, height);
  while (c.next_scanline < c.image_height) {
    // next_scanline counts the rows already written, so it also indexes the next row of the packed
    // RGB buffer.
    JSAMPROW row = &rgb[static_cast<size_t>(c.next_scanline) * width * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

inline void WritePng(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // 8-bit RGB with no interlace, so rows are written top to bottom once each.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> rgb = TestPixels(width, height);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

inline void WriteTiff(const std::string& path, int width, int height) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  SetRgbPageFields(t, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  // Four rows per strip; a 7-row image becomes two strips of 4 and 3 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
  std::vector<uint8_t> rgb = TestPixels(width, height);
  for (int y = 0; y < height; ++y) TIFFWriteScanline(t, &rgb[static_cast<size_t>(y) * width * 3], y, 0);
  TIFFClose(t);
}

// RGB pixels of a TIFF file as libtiff reads them; empty when unreadable.
inline std::vector<uint8_t> ReadTiffPixels(const std::string& path) {
  std::vector<uint8_t> rgb;
  // A null handler keeps libtiff from printing errors when a file does not open; the empty result
  // reports the failure instead.
  TIFFSetErrorHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return rgb;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // TIFFReadRGBAImageOriented is asked for top-left order so rows come out top first, matching
  // TestPixels; TIFFGetR, G and B unpack each packed pixel.
  if (TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    for (uint32_t px : raster) rgb.insert(rgb.end(), {uint8_t(TIFFGetR(px)), uint8_t(TIFFGetG(px)), uint8_t(TIFFGetB(px))});
  }
  TIFFClose(t);
  return rgb;
}

// A flat RGB Photoshop file: header, empty colour data, resources and layers,
// raw planar pixels.
inline std::string PsdBytes(int width, int height) {
  std::string b = "8BPS";
  auto u16 = [&](unsigned v) { b.push_back(char(v >> 8)), b.push_back(char(v)); };
  auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
  u16(1);
  b.append(6, '\0');
  // Version 1, six reserved bytes, then 3 channels, height before width, depth 8 and colour mode
  // 3. For 12 by 7 the header is 26 bytes.
  u16(3), u32(height), u32(width), u16(8), u16(3);
  // Zero lengths for colour mode data, image resources and layers, then compression 0 for raw
  // data. For 12 by 7 the pixels start at byte 40.
  u32(0), u32(0), u32(0);
  u16(0);
  std::vector<uint8_t> rgb = TestPixels(width, height);
  for (int ch = 0; ch < 3; ++ch)
    for (size_t i = 0; i < rgb.size() / 3; ++i) b.push_back(static_cast<char>(rgb[i * 3 + ch]));
  return b;
}

// RGBA pixels of a file as gdk-pixbuf decodes it.
inline std::vector<uint8_t> PixbufRgba(const std::string& path, int& w, int& h) {
  GError* error = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pb == nullptr) {
    if (error) g_error_free(error);
    return {};
  }
  w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The row stride can exceed width times channels, so each row is found by stride, not by
      // packing.
      const guchar* p = px + y * stride + x * n;
      out.insert(out.end(), {p[0], p[1], p[2], static_cast<uint8_t>(n == 4 ? p[3] : 255)});
    }
  g_object_unref(pb);
  return out;
}

// The entropy-coded part of a JPEG: everything from the first SOS marker on.
inline std::string JpegScanData(const std::string& bytes) {
  // Starts past the two-byte start-of-image marker. Each segment is FF, a marker, then a
  // big-endian length that counts its own two bytes. A segment of length 16 at offset 2 is
  // therefore followed by one at 20.
  for (size_t i = 2; i + 4 <= bytes.size();) {
    // Anything other than a marker here, or no SOS before the end, gives an empty string.
    if (static_cast<uint8_t>(bytes[i]) != 0xFF) return {};
    const auto marker = static_cast<uint8_t>(bytes[i + 1]);
    if (marker == 0xDA) return bytes.substr(i);
    const size_t len = (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
    i += 2 + len;
  }
  return {};
}

}  // namespace pvl::test
