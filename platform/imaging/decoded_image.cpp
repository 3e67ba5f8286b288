/*
 * Turns what a reader decoded into pixels at the depth the caller asked for. AdaptDepth chooses
 * ToTrueColour, ToIndexed or ToOneBit by bit count. Each reads colours through PixelReader, so any
 * of the four kinds can feed any depth. When the kind already has the requested layout, the
 * image's own pixel block is handed back by std::move instead of a new one being built. Every
 * failure sets the kit error and returns an empty block.
 */
#include "platform/imaging/decoded_image.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/imaging/kit_colour.h"
#include "platform/imaging/kit_error.h"

namespace pvl::imaging {

bool DecodedImage::Allocate(uint32_t w, uint32_t h, Kind k) {
  // kind is set before the size check because BytesPerPixel depends on it. On failure kind has
  // still changed, but width, height and pixels have not.
  kind = k;
  if (!SizeAllowed(w, h, static_cast<uint32_t>(BytesPerPixel() * 8))) {
    SetLastError(kErrOutOfMemory);
    return false;
  }
  // The product is taken in size_t after SizeAllowed has approved the dimensions.
  pixels = AllocGlobalBlock(size_t{w} * h * BytesPerPixel());
  if (!pixels) {
    SetLastError(kErrOutOfMemory);
    return false;
  }
  width = w;
  height = h;
  return true;
}

void FillGreyRamp(PaletteEntry* palette, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // A count of 4 gives the levels 0, 85, 170 and 255. A count of 1 gives a single black entry.
    uint8_t v = static_cast<uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
    palette[i] = PaletteEntry{v, v, v, 255};
  }
}

namespace {

// Writes the colour of pixel i as r, g, b, a.
struct PixelReader {
  const DecodedImage& image;
  // i is a pixel index, not a byte offset. Indexed pixels take their alpha from the palette only
  // when paletteHasAlpha is set; every other case without alpha gives 255.
  inline void Get(size_t i, uint8_t* out) const {
    const uint8_t* p = image.pixels.get();
    switch (image.kind) {
      case DecodedImage::kIndexed: {
        const PaletteEntry& e = image.palette[p[i]];
        out[0] = e.red; out[1] = e.green; out[2] = e.blue;
        out[3] = image.paletteHasAlpha ? e.fourth : 255;
        break;
      }
      case DecodedImage::kGrey:
        out[0] = out[1] = out[2] = p[i]; out[3] = 255;
        break;
      case DecodedImage::kRGB:
        std::memcpy(out, p + i * 3, 3); out[3] = 255;
        break;
      case DecodedImage::kRGBA:
        std::memcpy(out, p + i * 4, 4);
        break;
    }
  }
};

GlobalBlock ToTrueColour(DecodedImage& image, uint32_t bytes) {
  size_t count = size_t{image.width} * image.height;
  // When the layout already matches, the pixels are returned without a copy.
  if ((bytes == 3 && image.kind == DecodedImage::kRGB) ||
      (bytes == 4 && image.kind == DecodedImage::kRGBA))
    return std::move(image.pixels);
  GlobalBlock out = AllocGlobalBlock(count * bytes);
  if (!out) {
    SetLastError(kErrOutOfMemory);
    return out;
  }
  PixelReader reader{image};
  uint8_t* o = out.get();
  uint8_t rgba[4];
  for (size_t i = 0; i < count; ++i, o += bytes) {
    reader.Get(i, rgba);
    // Copying `bytes` bytes of r, g, b, a drops the alpha when 3 bytes are requested.
    std::memcpy(o, rgba, bytes);
  }
  return out;
}

// Indices of an RGB(A) image: its own colours when there are at most 256,
// otherwise a uniform 6 x 7 x 6 palette.
GlobalBlock ToIndexed(DecodedImage& image, PaletteEntry* palette, uint32_t* paletteSize) {
  size_t count = size_t{image.width} * image.height;
  Palette local{};
  uint32_t size = 0;
  GlobalBlock out;
  if (image.kind == DecodedImage::kIndexed) {
    local = image.palette;
    size = image.paletteSize;
    if (!image.paletteHasAlpha)
      for (auto& e : local) e.fourth = 255;
    out = std::move(image.pixels);
  } else if (image.kind == DecodedImage::kGrey) {
    FillGreyRamp(local.data(), 256);
    size = 256;
    // A grey byte is already an index into the ramp, because entry i holds level i.
    out = std::move(image.pixels);
  } else {
    out = AllocGlobalBlock(count);
    if (!out) {
      SetLastError(kErrOutOfMemory);
      return out;
    }
    PixelReader reader{image};
    std::unordered_map<uint32_t, uint8_t> seen;
    bool exact = true;
    uint8_t rgba[4];
    // The walk stops at the 257th distinct colour. The indices written so far are then overwritten
    // by the fallback palette's pass.
    for (size_t i = 0; i < count && exact; ++i) {
      reader.Get(i, rgba);
      // Alpha is part of the key, so one colour at two alpha values takes two entries.
      uint32_t key = MakeColour(rgba[0], rgba[1], rgba[2]) | (uint32_t{rgba[3]} << 24);
      auto it = seen.find(key);
      if (it == seen.end()) {
        if (seen.size() == 256) {
          exact = false;
          break;
        }
        uint8_t index = static_cast<uint8_t>(seen.size());
        local[index] = PaletteEntry{rgba[2], rgba[1], rgba[0], rgba[3]};
        it = seen.emplace(key, index).first;
      }
      out.get()[i] = it->second;
    }
    if (exact) {
      size = static_cast<uint32_t>(seen.size());
    } else {
      size = 0;
      // 6 * 7 * 6 = 252 entries, laid out so that index = r * 42 + g * 6 + b.
      for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t g = 0; g < 7; ++g)
          for (uint32_t b = 0; b < 6; ++b)
            local[size++] = PaletteEntry{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 255 / 6),
                                         static_cast<uint8_t>(r * 51), 255};
      for (size_t i = 0; i < count; ++i) {
        reader.Get(i, rgba);
        // Each channel is rounded to its level count. The pixel (255, 128, 0) gives r = 5, g = 3
        // and b = 0, so index 5 * 42 + 18 = 228. The largest index is 251, so it fits in a byte.
        uint32_t r = (rgba[0] * 5 + 127) / 255, g = (rgba[1] * 6 + 127) / 255,
                 b = (rgba[2] * 5 + 127) / 255;
        out.get()[i] = static_cast<uint8_t>(r * 42 + g * 6 + b);
      }
    }
  }
  if (palette) std::copy(local.begin(), local.end(), palette);
  if (paletteSize) *paletteSize = size;
  return out;
}

GlobalBlock ToOneBit(DecodedImage& image, PaletteEntry* palette, uint32_t* paletteSize) {
  uint32_t w = image.width, h = image.height;
  // Rows are rounded up to whole bytes: a width of 10 needs 2 bytes.
  size_t row = (size_t{w} + 7) / 8;
  // The block starts zeroed, so only set bits need writing.
  GlobalBlock out = AllocZeroedGlobalBlock(row * h);
  if (!out) {
    SetLastError(kErrOutOfMemory);
    return out;
  }
  // A palette of at most two entries keeps its own colours: any non-zero index becomes a set bit.
  bool keepIndices = image.kind == DecodedImage::kIndexed && image.paletteSize <= 2;
  PixelReader reader{image};
  uint8_t rgba[4];
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* o = out.get() + row * y;
    for (uint32_t x = 0; x < w; ++x) {
      size_t i = size_t{y} * w + x;
      bool set;
      if (keepIndices) {
        set = image.pixels.get()[i] != 0;
      } else {
        reader.Get(i, rgba);
        // A weighted grey of 128 or more sets the bit. Pure red (255, 0, 0) gives 76 and stays
        // clear.
        set = (rgba[0] * 299 + rgba[1] * 587 + rgba[2] * 114) / 1000 >= 128;
      }
      // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1.
      if (set) o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  Palette local{};
  if (keepIndices) {
    local[0] = image.palette[0];
    local[1] = image.palette[1];
    if (!image.paletteHasAlpha) local[0].fourth = local[1].fourth = 255;
  } else {
    local[0] = PaletteEntry{0, 0, 0, 255};
    local[1] = PaletteEntry{255, 255, 255, 255};
  }
  if (palette) std::copy(local.begin(), local.end(), palette);
  if (paletteSize) *paletteSize = 2;
  return out;
}

}  // namespace

GlobalBlock AdaptDepth(DecodedImage& image, uint32_t bitsPerPixel, PaletteEntry* palette,
                       uint32_t* paletteSize) {
  // An image whose pixels were already handed on by an earlier call is rejected here.
  if (!image.pixels) {
    SetLastError(kErrBadParam);
    return nullptr;
  }
  switch (bitsPerPixel) {
    case 32: return ToTrueColour(image, 4);
    case 24: return ToTrueColour(image, 3);
    case 8: return ToIndexed(image, palette, paletteSize);
    case 1: return ToOneBit(image, palette, paletteSize);
    default: SetLastError(kErrBadParam); return nullptr;
  }
}

GlobalBlock AdaptDecodedImage(DecodedImage& image, uint32_t& width, uint32_t& height, uint32_t bitsPerPixel,
                              PaletteEntry* palette) {
  // The size is captured first; the caller's width and height are written only once the pixels
  // exist.
  const uint32_t w = image.width, h = image.height;
  GlobalBlock pixels = AdaptDepth(image, bitsPerPixel, palette, nullptr);
  if (!pixels) return nullptr;
  width = w;
  height = h;
  SetLastError(kErrOk);
  return pixels;
}

}  // namespace pvl::imaging
