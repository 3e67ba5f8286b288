// An image compared with gdk-pixbuf's reading of a file: a reader that is
// not ours, for files we write and for files other programs write.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/image_object.h"
#include "tests/image/image_test_images.h"

namespace pvl::test {

// Largest difference between the image and gdk-pixbuf's reading of the
// file: of alpha unless told not to (a file without alpha reads as opaque),
// and of the colours where both are opaque, since some loaders premultiply.
// -1 when gdk-pixbuf cannot read the file or the size differs.
inline int PixbufDifference(const std::string& path, const CImageObject& image, bool alpha = true) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (error) g_error_free(error);
  if (!pixbuf) return -1;
  int worst = -1;
  if (uint32_t(gdk_pixbuf_get_width(pixbuf)) == image.GetWidth() &&
      uint32_t(gdk_pixbuf_get_height(pixbuf)) == image.GetHeight()) {
    worst = 0;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        const guchar* p = pixels + size_t(y) * stride + size_t(x) * channels;
        const Rgba c = ColourAt(image, x, y);
        const int a = channels == 4 ? p[3] : 255;
        if (alpha) worst = std::max(worst, std::abs(a - c.a));
        if (a != 255 || (alpha && c.a != 255)) continue;
        worst = std::max({worst, std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
      }
  }
  g_object_unref(pixbuf);
  return worst;
}

}  // namespace pvl::test
