/*
 * Reads and writes GIF images through giflib, with OpenGifReader and GifWriteFn linking it to the
 * kit's Source and Dest. IS40_GetGIFDims reports the screen size, depth and palette, falling back
 * to the first image's values when the screen gives none. IS40_ReadGIF decodes the first image
 * onto a screen-sized canvas of 8-bit indices, builds its palette and transparency, and passes
 * other depths to AdaptDepth. IS40_WriteGIF writes a single frame covering the whole screen. Every
 * exported call records its outcome with SetLastError.
 */
#include "platform/imaging/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/imaging/decoded_image.h"
#include "platform/imaging/gif_io.h"
#include "platform/imaging/kit_error.h"

using namespace pvl::imaging;

namespace {

void CopyColourMap(const ColorMapObject* map, PaletteEntry* palette) {
  if (!palette) return;
  // All 256 entries are cleared first, so indices past the file's table read as zero. Colours are
  // stored blue, green, red, with 255 as the fourth byte.
  std::fill(palette, palette + 256, PaletteEntry{});
  if (!map || !map->Colors) return;
  int count = std::clamp(map->ColorCount, 0, 256);
  for (int i = 0; i < count; ++i)
    palette[i] = PaletteEntry{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 255};
}

int BitsOf(const ColorMapObject* map) {
  // With no table, the depth is taken as 8 bits.
  return map ? std::clamp(map->BitsPerPixel, 1, 8) : 8;
}

}  // namespace

bool IS40_GetGIFDims(Source& source, uint32_t& width, uint32_t& height, uint32_t& bitsPerPixel,
                     PaletteEntry* palette) {
  GifReader gif = OpenGifReader(source);
  if (!gif) {
    SetLastError(kErrBadGIF);
    return false;
  }
  const ColorMapObject* map = gif->SColorMap;
  width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
  height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
  if (!map || width == 0 || height == 0) {
    // No global table, or a screen of no size: the first image's table and
    // size stand in, as they do when the picture is read.
    GifRecordType type;
    // The loop stops at the first image descriptor, at any read error or at the end of the file;
    // the function still succeeds with whatever it found.
    while (DGifGetRecordType(gif.get(), &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
      if (type == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif.get()) == GIF_OK) {
          if (!map) map = gif->Image.ColorMap;
          if ((width == 0 || height == 0) && gif->Image.Width > 0 && gif->Image.Height > 0) {
            width = static_cast<uint32_t>(gif->Image.Width);
            height = static_cast<uint32_t>(gif->Image.Height);
          }
        }
        break;
      }
      if (type == EXTENSION_RECORD_TYPE) {
        int code;
        GifByteType* ext;
        if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) break;
        // Reading each sub-block in turn skips past the extension, so the next record type can be
        // read.
        while (ext && DGifGetExtensionNext(gif.get(), &ext) == GIF_OK && ext) {}
      }
    }
  }
  bitsPerPixel = static_cast<uint32_t>(BitsOf(map));
  CopyColourMap(map, palette);
  SetLastError(kErrOk);
  return true;
}

GlobalBlock IS40_ReadGIF(Source& source, uint32_t& width, uint32_t& height,
                         uint32_t bitsPerPixel, PaletteEntry* palette, int32_t& transparentIndex) {
  width = height = 0;
  transparentIndex = -1;
  auto fail = [](int32_t code) {
    SetLastError(code);
    return GlobalBlock();
  };
  GifReader gif = OpenGifReader(source);
  if (!gif) return fail(kErrBadGIF);
  int32_t transparent = -1;
  GifRecordType type;
  for (;;) {
    // Reaching the end of the file before any image is a failure, since there is nothing to
    // decode.
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE)
      return fail(kErrBadGIF);
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return fail(kErrBadGIF);
      // The length byte must cover the four bytes of a graphics control block. A later block
      // before the image replaces the transparency from an earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return fail(kErrBadGIF);
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) return fail(kErrBadGIF);
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return fail(kErrBadGIF);
  uint32_t screenW = gif->SWidth > 0 ? static_cast<uint32_t>(gif->SWidth) : 0;
  uint32_t screenH = gif->SHeight > 0 ? static_cast<uint32_t>(gif->SHeight) : 0;
  int frameLeft = desc.Left, frameTop = desc.Top;
  if (screenW == 0 || screenH == 0) {
    // A screen of no size gives the frame's offset nothing to be measured
    // from: the frame is the picture. (Growing the screen to reach the
    // offset would let a few bytes ask for a canvas of 65,535 columns.)
    screenW = static_cast<uint32_t>(desc.Width);
    screenH = static_cast<uint32_t>(desc.Height);
    frameLeft = frameTop = 0;
  }
  // The canvas is checked at 32 bits, and one line of the frame at 8 bits, before anything is
  // allocated.
  if (!SizeAllowed(screenW, screenH, 32) || !SizeAllowed(static_cast<uint32_t>(desc.Width), 1, 8))
    return fail(kErrOutOfMemory);
  // The frame's own colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;

  DecodedImage image;
  if (!image.Allocate(screenW, screenH, DecodedImage::kIndexed)) return nullptr;
  // Pixels the frame does not cover get the background index; that index is used only when there
  // is a global table.
  uint8_t background = static_cast<uint8_t>(gif->SColorMap ? gif->SBackGroundColor : 0);
  std::memset(image.pixels.get(), background, size_t{screenW} * screenH);
  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  auto putRow = [&](uint32_t y) -> bool {
    // Every frame line is decoded, even one outside the screen, because the decoder delivers lines
    // in order. Rows outside the screen are then dropped, and columns are cut at the screen's
    // right edge.
    if (DGifGetLine(gif.get(), line.data(), desc.Width) != GIF_OK) return false;
    uint32_t row = static_cast<uint32_t>(frameTop) + y;
    if (row >= screenH || static_cast<uint32_t>(frameLeft) >= screenW) return true;
    uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(desc.Width), screenW - static_cast<uint32_t>(frameLeft));
    std::memcpy(image.pixels.get() + size_t{row} * screenW + static_cast<uint32_t>(frameLeft), line.data(), count);
    return true;
  };
  uint32_t rows = static_cast<uint32_t>(desc.Height);
  if (desc.Interlace) {
    // Interlaced rows arrive in four passes; with 10 rows the order is 0 and 8, then 4, then 2 and
    // 6, then 1, 3, 5, 7 and 9.
    static const uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t y = kStart[pass]; y < rows; y += kStep[pass])
        if (!putRow(y)) return fail(kErrBadGIF);
  } else {
    for (uint32_t y = 0; y < rows; ++y)
      if (!putRow(y)) return fail(kErrBadGIF);
  }
  if (map) {
    CopyColourMap(map, image.palette.data());
    // The palette size follows the table's colour count, clamped to 1 through 256.
    image.paletteSize = static_cast<uint32_t>(std::clamp(map->ColorCount, 1, 256));
  } else {
    // No colour table at all: the file leaves the colours to the reader.
    // A grey ramp over the indices in use, from black to white.
    uint8_t highest = *std::max_element(image.pixels.get(), image.pixels.get() + size_t{screenW} * screenH);
    // The ramp size is the smallest power of two above the highest index. For example, highest 5
    // gives 8 greys of i * 255 / 7: 0, 36, 72 and so on up to 255.
    uint32_t count = 2;
    while (count <= highest) count *= 2;
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t v = static_cast<uint8_t>(i * 255 / (count - 1));
      image.palette[i] = PaletteEntry{v, v, v, 255};
    }
    image.paletteSize = count;
  }
  // Indices beyond the colour table would read past it; clamp them.
  uint8_t last = static_cast<uint8_t>(image.paletteSize - 1);
  // For example, with a 4-colour table an index of 9 becomes 3.
  for (size_t i = 0, n = size_t{screenW} * screenH; i < n; ++i)
    if (image.pixels.get()[i] > last) image.pixels.get()[i] = last;
  // A transparent index sets the fourth byte of its palette entry to 0; the index is reported even
  // when it lies beyond the palette size.
  if (transparent >= 0 && transparent < 256) {
    image.palette[transparent].fourth = 0;
    image.paletteHasAlpha = true;
    transparentIndex = transparent;
  }
  GlobalBlock pixels;
  // At 8 bits the indices are returned unchanged and all 256 palette entries are copied out; other
  // depths are converted by AdaptDepth.
  if (bitsPerPixel == 8) {
    pixels = std::move(image.pixels);
    if (palette) std::copy(image.palette.begin(), image.palette.end(), palette);
  } else {
    pixels = AdaptDepth(image, bitsPerPixel, palette, nullptr);
    if (!pixels) return nullptr;
  }
  // The size is reported only on success; every failure leaves it at 0 by 0.
  width = screenW;
  height = screenH;
  SetLastError(kErrOk);
  return pixels;
}

int32_t IS40_WriteGIF(Dest& dest, const uint8_t* pixels, uint32_t width, uint32_t height,
                      size_t rowBytes, uint32_t interlaced, int32_t transparentIndex,
                      uint32_t bitsPerPixel, const PaletteEntry* palette) {
  // GIF stores sizes in 16 bits, hence the 65535 limit; the palette must hold 2^bitsPerPixel
  // entries.
  if (!pixels || !palette || width == 0 || height == 0 || width > 65535 || height > 65535 ||
      bitsPerPixel < 1 || bitsPerPixel > 8 || rowBytes < width) {
    SetLastError(kErrBadParam);
    return kErrBadParam;
  }
  int colours = 1 << bitsPerPixel;
  std::vector<GifColorType> table(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) table[i] = GifColorType{palette[i].red, palette[i].green, palette[i].blue};
  GifWriteTarget target{&dest, false};
  int error = 0;
  GifFileType* gif = EGifOpen(&target, GifWriteFn, &error);
  if (!gif) {
    SetLastError(kErrBadGIF);
    return kErrBadGIF;
  }
  bool ok = true;
  ColorMapObject* map = GifMakeMapObject(colours, table.data());
  if (!map) ok = false;
  // Transparency needs a graphics control extension, which only the GIF89 version of the format
  // carries.
  if (ok && transparentIndex >= 0) EGifSetGifVersion(gif, true);
  if (ok) ok = EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height),
                                 static_cast<int>(bitsPerPixel), 0, map) == GIF_OK;
  // The extension is written only for an index that lies inside the table.
  if (ok && transparentIndex >= 0 && transparentIndex < colours) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
  }
  if (ok) ok = EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height),
                                interlaced != 0, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(width);
  auto putRow = [&](uint32_t y) {
    const uint8_t* row = pixels + rowBytes * y;
    // Each index is masked to the table size; at 4 bits, a byte of 0x1F is written as 0x0F.
    for (uint32_t x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>(row[x] & (colours - 1));
    return EGifPutLine(gif, line.data(), static_cast<int>(width)) == GIF_OK;
  };
  if (ok && interlaced) {
    static const uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4 && ok; ++pass)
      for (uint32_t y = kStart[pass]; y < height && ok; y += kStep[pass]) ok = putRow(y);
  } else {
    for (uint32_t y = 0; y < height && ok; ++y) ok = putRow(y);
  }
  // The file is closed and the map freed whether or not the earlier steps succeeded.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  // A failed write to dest, as recorded in target, is reported as a file error; any other failure
  // is reported as a bad GIF.
  int32_t result = ok ? kErrOk : target.failed ? kErrFileWrite : kErrBadGIF;
  SetLastError(result);
  return result;
}
