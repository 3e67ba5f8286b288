// Pixel operations of CImageObject: resizing, borders, turning, mirroring,
// filters, text, overlays, filling, cropping, deskewing and colour
// adjustments. Operations that change the size build the result in a
// temporary and move it in only when it is complete, so a failure leaves
// the image as it was.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/image_object.h"
#include "platform/imaging/auto_crop.h"
#include "platform/imaging/blend.h"
#include "platform/imaging/colour_adjust.h"
#include "platform/imaging/deskew.h"
#include "platform/imaging/fill_crop.h"
#include "platform/imaging/filter.h"
#include "platform/imaging/flip.h"
#include "platform/imaging/kit_colour.h"
#include "platform/imaging/kit_error.h"
#include "platform/imaging/resample.h"
#include "platform/imaging/resample_indexed.h"
#include "platform/imaging/rotate.h"
#include "platform/imaging/text_draw.h"

namespace imaging = pvl::imaging;
using imaging::kErrBadParam;
using imaging::kErrBitDepth;
using imaging::kErrOk;
using imaging::kErrOutOfMemory;

namespace {

imaging::PixelView ViewOf(CImageObject& image) {
  return imaging::WholeImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetBitsPerPixel());
}

imaging::ConstPixelView ViewOf(const CImageObject& image) {
  return imaging::WholeImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), image.GetBitsPerPixel());
}

// The value a colour has in an image of this depth: 1 bit any non-zero
// colour is 1, 8 bits the nearest palette entry.
imaging::PixelValue ValueFor(const CImageObject& image, uint32_t colour) {
  switch (image.GetBitsPerPixel()) {
    // For example, colour 0 gives index 0 and any other colour gives index 1.
    case 1: return imaging::ValueOfIndex(colour != 0 ? 1 : 0);
    case 8:
      return imaging::ValueOfIndex(static_cast<uint8_t>(
          IS40_GetClosestPaletteIndex(image.GetPalette(), image.GetPaletteSize(), colour)));
    default: return imaging::ValueOfColour(colour);
  }
}

// Counts the set bits in a 1-bit view, row by row.
uint64_t CountOnes(const imaging::ConstPixelView& bits) {
  uint64_t ones = 0;
  for (uint32_t y = 0; y < bits.height; ++y)
    for (uint32_t x = 0; x < bits.width; ++x) ones += imaging::GetBit(bits.row(y), x);
  return ones;
}

// The rectangle (right and bottom outside) cut to the image; false when
// nothing of it is left.
bool ClipRect(const CImageObject& image, const CImageObject::Rect& rect, CImageObject::Rect* out) {
  // 64-bit arithmetic keeps extreme coordinates from wrapping. For example, {-5,2,50,10} on a
  // 40x20 image becomes {0,2,40,10}.
  const int64_t left = std::max<int64_t>(rect.left, 0), top = std::max<int64_t>(rect.top, 0);
  const int64_t right = std::min<int64_t>(rect.right, image.GetWidth());
  const int64_t bottom = std::min<int64_t>(rect.bottom, image.GetHeight());
  if (left >= right || top >= bottom) return false;
  *out = CImageObject::Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                            static_cast<int32_t>(bottom)};
  return true;
}

}  // namespace

// ---- resizing -------------------------------------------------------------

int32_t CImageObject::Resize(const CImageObject& source, uint32_t width, uint32_t height, int32_t method,
                             bool grey) {
  // This image becomes a resized copy of source. Resizing itself goes through ResizeTo, and an
  // unchanged size is a plain copy.
  if (!source.IsValid() || width == 0 || height == 0) return kErrBadParam;
  if (&source == this) return ResizeTo(Size{static_cast<int32_t>(width), static_cast<int32_t>(height)}, method, grey);
  if (width == source.m_width && height == source.m_height) return CopyFrom(source);

  const uint32_t bits = source.m_bitsPerPixel;
  // Grey output is made only from 1-bit sources; for other depths the grey flag has no effect.
  const bool to_grey = grey && bits == 1;
  CImageObject result;
  int32_t code = result.Allocate(width, height, to_grey ? 8 : bits);
  if (code != kErrOk) {
    // When allocation fails, this image is freed before the error is returned. Failures after this
    // point return without touching this image.
    Free();
    return code;
  }
  const bool enlarging = source.m_width < width || source.m_height < height;
  const imaging::ConstPixelView in = ViewOf(source);
  const imaging::PixelView out = ViewOf(result);
  int32_t m = method;
  if (to_grey) {
    // Methods from 17 up become 16 and 15 becomes 14; for example, 20 gives 16.
    m = m >= 17 ? 16 : (m == 15 ? 14 : m);
    code = imaging::ResampleBitsToGrey(in, source.m_palette.data(), out, m);
  } else if (bits == 1) {
    // For bit images only 14 and 16 are used, and enlarging always uses 16.
    m = (m == 14 || m == 15) ? 14 : 16;
    if (enlarging) m = 16;
    // Keep the thin features of whichever value is rarer when shrinking.
    const bool reduced = source.m_width > width && source.m_height > height;
    const uint64_t ones = reduced ? CountOnes(in) : 0;
    const uint64_t total = uint64_t{source.m_width} * source.m_height;
    // The threshold is only changed when both sides shrink. For example, a 100x100 image with 3000
    // set bits gives 6000 < 10000 and so 64. Shrinking only one side keeps 192.
    const int threshold = reduced && ones * 2 < total ? 64 : 192;
    code = imaging::ResampleBits(in, out, m, threshold);
  } else if (bits == 8) {
    if (m == 15) m = 14;
    else if (m != 14 && m != 16 && m != 18) m = 16;
    if (enlarging && m == 14) m = 16;
    // The palette size passed on is at least 1, even for an image with no palette entries counted.
    code = imaging::ResampleIndexed(in, source.m_palette.data(), std::max<uint32_t>(source.m_paletteSize, 1), out, m);
  } else {
    // Colour images keep the caller's method except that 14 and 15 become 17 when enlarging.
    if (enlarging && (m == 14 || m == 15)) m = 17;
    code = imaging::ResampleChannels(in, out, m);
  }
  if (code != kErrOk) return code;

  if (to_grey) {
    // Grey output gets a ramp, so each pixel value is its grey level.
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(i);
      result.m_palette[i] = PaletteEntry{v, v, v, 255};
    }
    result.m_paletteSize = 256;
  } else {
    result.m_paletteSize = source.m_paletteSize;
    result.m_palette = source.m_palette;
  }
  // Format and file resolution travel with the pixels. The result only replaces this image once
  // everything is ready.
  result.m_format = source.m_format;
  result.m_fileXResolution = source.m_fileXResolution;
  result.m_fileYResolution = source.m_fileYResolution;
  result.m_fileResolutionUnit = source.m_fileResolutionUnit;
  return TakeOver(result);
}

int32_t CImageObject::ResizeTo(const Size& size, int32_t method, bool grey) {
  if (!IsValid()) return kErrBadParam;
  if (size.cx <= 0 || size.cy <= 0) return kErrBadParam;
  CImageObject temp;
  // The resize goes into a fresh temp with this image as source, so Resize does not route back
  // here, and this image is only replaced on success.
  const int32_t code = temp.Resize(*this, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), method, grey);
  if (code != kErrOk) return code;
  return TakeOver(temp);
}

int32_t CImageObject::ResizeToSize(const CImageObject& source, const Size& size, int32_t method, bool grey) {
  if (size.cx <= 0 || size.cy <= 0) return kErrBadParam;
  return Resize(source, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy), method, grey);
}

// ---- borders --------------------------------------------------------------

int32_t CImageObject::AddBorder(int32_t boxWidth, int32_t boxHeight, uint32_t fillColour, bool frame,
                                uint32_t frameColour) {
  if (!IsValid() || boxWidth < 1 || boxHeight < 1) return kErrBadParam;
  Size fitted = FitWithin(boxWidth, boxHeight);
  // A frame needs at least two pixels in each direction, because the picture is shrunk by two to
  // leave a one-pixel line on each side.
  if (frame && (fitted.cx < 2 || fitted.cy < 2)) frame = false;
  if (frame) {
    fitted.cx -= 2;
    fitted.cy -= 2;
  }
  // From here on this image is already resized, even if a later step fails.
  int32_t code = ResizeTo(fitted, imaging::kResampleBox, false);
  if (code != kErrOk) return code;
  // A 24-bit picture that fills the box unframed covers all of the fill:
  // the boxed image is the picture itself.
  if (!frame && m_bitsPerPixel == 24 && static_cast<uint32_t>(boxWidth) == m_width &&
      static_cast<uint32_t>(boxHeight) == m_height)
    return imaging::KitResult(kErrOk);

  CImageObject box;
  code = box.Allocate(static_cast<uint32_t>(boxWidth), static_cast<uint32_t>(boxHeight), m_bitsPerPixel);
  if (code != kErrOk) return code;
  imaging::PixelValue fill, line;
  if (m_bitsPerPixel == 8) {
    // For 8-bit images the fill and frame colours are looked up or added to the palette before
    // CopyAttributes runs, so the box is built after any palette change.
    fill = imaging::ValueOfIndex(static_cast<uint8_t>(FindOrAddPaletteColour(fillColour)));
    line = imaging::ValueOfIndex(static_cast<uint8_t>(FindOrAddPaletteColour(frameColour)));
  } else {
    fill = ValueFor(*this, fillColour);
    line = ValueFor(*this, frameColour);
  }
  box.CopyAttributes(*this);
  const imaging::PixelView canvas = ViewOf(box);
  // This centres the picture. For example, a box 100 wide around a 98-wide picture gives x = 1, so
  // the frame lands on columns 0 and 99.
  const int32_t x = (boxWidth - static_cast<int32_t>(m_width)) / 2;
  const int32_t y = (boxHeight - static_cast<int32_t>(m_height)) / 2;
  code = imaging::FillPixels(canvas, fill);
  if (code == kErrOk) {
    const imaging::ConstPixelView picture = ViewOf(static_cast<const CImageObject&>(*this));
    switch (m_bitsPerPixel) {
      case 1: code = imaging::OverlayBits(picture, canvas, x, y); break;
      case 8: code = imaging::OverlayIndexed(picture, m_palette.data(), canvas, m_palette.data(), m_paletteSize, x, y, 1.0); break;
      case 24: code = imaging::OverlayRgb(picture, canvas, x, y, 1.0); break;
      default: code = imaging::OverlayRgba(picture, canvas, x, y, 1.0); break;  // opaque frame, the picture over it
    }
  }
  if (code == kErrOk && frame) {
    // The frame runs one pixel outside the picture on every side. Only the result of the last line
    // drawn is kept in code.
    const int32_t l = x - 1, t = y - 1, r = x + static_cast<int32_t>(m_width), b = y + static_cast<int32_t>(m_height);
    imaging::DrawStraightLine(canvas, l, t, r, t, line);
    imaging::DrawStraightLine(canvas, r, t, r, b, line);
    imaging::DrawStraightLine(canvas, l, b, r, b, line);
    code = imaging::DrawStraightLine(canvas, l, t, l, b, line);
  }
  if (code != kErrOk) return code;
  return TakeOver(box);
}

// ---- turning and mirroring ------------------------------------------------

int32_t CImageObject::MakeRotated90Copy(CImageObject& target, int32_t angle) const {
  if (!IsValid() || (angle != 90 && angle != 180 && angle != 270)) return kErrBadParam;
  // A quarter or three-quarter turn swaps width and height; a half turn keeps them.
  const bool swaps = angle != 180;
  CImageObject temp;
  int32_t code = temp.Allocate(swaps ? m_height : m_width, swaps ? m_width : m_height, m_bitsPerPixel);
  if (code != kErrOk) return code;
  temp.CopyAttributes(*this);
  code = imaging::RotateQuarterTurns(ViewOf(*this), ViewOf(temp), angle);
  if (code != kErrOk) return code;
  // The caller's target is only replaced once the rotation has succeeded.
  return target.TakeOver(temp);
}

int32_t CImageObject::Rotate90(int32_t angle) {
  if (!IsValid()) return kErrBadParam;
  // Zero is success without work; any angle other than 90, 180 or 270 is rejected.
  if (angle == 0) return kErrOk;
  if (angle != 90 && angle != 180 && angle != 270) return kErrBadParam;
  CImageObject turned;
  const int32_t code = MakeRotated90Copy(turned, angle);
  if (code != kErrOk) return code;
  return TakeOver(turned);
}

int32_t CImageObject::RotateAngle(double radians, uint32_t background, bool fast) {
  if (!IsValid() || !std::isfinite(radians)) return kErrBadParam;
  if (radians == 0.0) return kErrOk;
  uint32_t w = 0, h = 0;
  // The kit computes the size that holds the whole turned picture; if it cannot, the call is
  // treated as a bad parameter.
  if (!IS40_GetRotatedPixelSize(m_width, m_height, radians, &w, &h)) return kErrBadParam;
  CImageObject turned;
  int32_t code = turned.Allocate(w, h, m_bitsPerPixel);
  if (code != kErrOk) return code;
  turned.CopyAttributes(*this);
  // The background is filled first, so the corners outside the turned picture show it.
  code = turned.Fill(background);
  if (code != kErrOk) return code;
  imaging::RotateInterpolation kind = imaging::kRotateBicubic;
  // Bit images and fast mode use nearest, 8-bit uses bilinear, and other depths use bicubic.
  if (fast || m_bitsPerPixel == 1) kind = imaging::kRotateNearest;
  else if (m_bitsPerPixel == 8) kind = imaging::kRotateBilinear;
  code = imaging::RotateAnyAngle(ViewOf(*this), ViewOf(turned), radians, kind, m_palette.data(),
                                 std::max<uint32_t>(m_paletteSize, 1));
  if (code != kErrOk) return code;
  return TakeOver(turned);
}

int32_t CImageObject::Flip(int32_t kind) {
  if (!IsValid()) return kErrBadParam;
  switch (kind) {
    case 0: return kErrOk;
    // Both flips work in place on this image's pixels.
    case 1: return imaging::FlipHorizontal(ViewOf(*this));
    case 2: return imaging::FlipVertical(ViewOf(*this));
    default: return kErrBadParam;
  }
}

// ---- sharpen and blur -------------------------------------------------------

namespace {

using FilterFn = int (*)(imaging::PixelView, int32_t);

// Filters a rectangle (inside the image) in place: the filter reads only
// pixels inside it and keeps the few source rows it needs itself.
int32_t FilterRect(CImageObject& image, const CImageObject::Rect& r, int32_t level, FilterFn filter) {
  // The rectangle must already lie inside the image; callers clip it first.
  const uint32_t w = static_cast<uint32_t>(r.right - r.left), h = static_cast<uint32_t>(r.bottom - r.top);
  const imaging::PixelView part =
      imaging::SubView(ViewOf(image), static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top), w, h);
  return filter(part, level);
}

}  // namespace

int32_t CImageObject::Sharpen(int32_t level) {
  if (!IsValid()) return kErrBadParam;
  // Only 24-bit images are filtered; other depths get kErrBitDepth.
  if (m_bitsPerPixel != 24) return kErrBitDepth;
  return FilterRect(*this, Rect{0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)}, level,
                    imaging::SharpenPixels);
}

int32_t CImageObject::Blur(int32_t level) {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel != 24) return kErrBitDepth;
  return FilterRect(*this, Rect{0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)}, level,
                    imaging::BlurPixels);
}

int32_t CImageObject::SharpenRect(int32_t level, const Rect& rect) {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel != 24) return kErrBitDepth;
  Rect inside;
  // The rectangle is cut to the image, and one with nothing left inside is a bad parameter.
  if (!ClipRect(*this, rect, &inside)) return kErrBadParam;
  return FilterRect(*this, inside, level, imaging::SharpenPixels);
}

int32_t CImageObject::BlurRect(int32_t level, const Rect& rect) {
  if (!IsValid()) return kErrBadParam;
  if (m_bitsPerPixel != 24) return kErrBitDepth;
  Rect inside;
  if (!ClipRect(*this, rect, &inside)) return kErrBadParam;
  return FilterRect(*this, inside, level, imaging::BlurPixels);
}

// ---- text -------------------------------------------------------------------

int32_t CImageObject::DrawText(const std::string& text, const std::string& fontName, int32_t fontSize, int32_t x,
                               int32_t y, uint32_t colour) {
  if (!IsValid()) return kErrBadParam;
  // Empty text, an empty font name or size zero is success without drawing. 32-bit images are
  // rejected.
  if (text.empty() || fontName.empty() || fontSize == 0) return kErrOk;
  if (m_bitsPerPixel == 32) return kErrBadParam;
  imaging::TextInk ink;
  ink.colour = colour;
  // Indexed images draw with the nearest palette entry; other depths use the colour.
  if (m_bitsPerPixel <= 8)
    ink.index = static_cast<uint8_t>(IS40_GetClosestPaletteIndex(m_palette.data(), m_paletteSize, colour));
  // The clip starts at the text's own position and ends at the last pixel column and row.
  const Rect clip{x, y, static_cast<int32_t>(m_width) - 1, static_cast<int32_t>(m_height) - 1};
  return imaging::DrawTextLine(ViewOf(*this), text.c_str(), fontName.c_str(), fontSize, x, y, clip, ink);
}

// ---- overlays and blending ------------------------------------------------

int32_t CImageObject::Overlay(const CImageObject& source, int32_t x, int32_t y, double opacity,
                              int32_t transparentColour, int32_t tolerance) {
  if (!IsValid() || !source.IsValid()) return kErrBadParam;
  CImageObject converted;
  const CImageObject* layer = &source;
  // This turns source into a copy at the canvas depth in converted, or keeps source when the
  // depths already match. 1 bit uses threshold 128, and 8 bits goes through 24 bits and then a
  // generated palette.
  auto convert_to = [&](uint32_t bits) -> int32_t {
    if (source.m_bitsPerPixel == bits) return kErrOk;
    int32_t code = kErrOk;
    switch (bits) {
      case 1: code = source.Make1BitCopy(converted, 128, 0); break;
      case 8: {
        CImageObject rgb;
        code = source.Make24BitCopy(rgb);
        if (code == kErrOk) code = rgb.Make8BitCopy(converted, nullptr, 0, false);
        break;
      }
      case 24: code = source.Make24BitCopy(converted); break;
      default: code = source.Make32BitCopy(converted); break;
    }
    layer = &converted;
    return code;
  };
  const imaging::PixelView canvas = ViewOf(*this);
  // Canvas depths other than 1, 8 and 24 get a 32-bit layer.
  int32_t code = convert_to(m_bitsPerPixel == 1 || m_bitsPerPixel == 8 || m_bitsPerPixel == 24 ? m_bitsPerPixel : 32);
  if (code != kErrOk) return code;
  const imaging::ConstPixelView in = ViewOf(*layer);
  switch (m_bitsPerPixel) {
    // Bit overlays take no opacity.
    case 1: return imaging::OverlayBits(in, canvas, x, y);
    case 8:
      return imaging::OverlayIndexed(in, layer->m_palette.data(), canvas, m_palette.data(),
                                     std::max<uint32_t>(m_paletteSize, 1), x, y, opacity);
    case 24:
      // A transparent colour is only used when both it and its tolerance are given; -1 in either
      // means a plain overlay.
      if (transparentColour == -1 || tolerance == -1) return imaging::OverlayRgb(in, canvas, x, y, opacity);
      return imaging::OverlayRgb(in, canvas, x, y, opacity, transparentColour, tolerance);
    default: return imaging::OverlayRgba(in, canvas, x, y, opacity);
  }
}

int32_t CImageObject::AlphaBlend(const CImageObject& source) {
  if (!IsValid() || !source.IsValid()) return kErrBadParam;
  CImageObject rgba;
  const CImageObject* layer = &source;
  // A non-32-bit source is first expanded to 32 bits so it has an alpha channel to blend with.
  if (source.m_bitsPerPixel != 32) {
    const int32_t code = source.Make32BitCopy(rgba);
    if (code != kErrOk) return code;
    layer = &rgba;
  }
  return imaging::AlphaBlendRgba(ViewOf(*layer), ViewOf(*this));
}

// ---- filling and cropping ---------------------------------------------------

int32_t CImageObject::Fill(uint32_t colour) {
  if (!IsValid()) return kErrBadParam;
  // 32-bit images are filled too (opaque): a turned or bordered 32-bit
  // image must not keep uninitialised pixels.
  return imaging::FillPixels(ViewOf(*this), ValueFor(*this, colour));
}

int32_t CImageObject::Crop(const Rect& rect) {
  if (!IsValid()) return kErrBadParam;
  // The corners are put in order first, so a rectangle given right-to-left or bottom-to-top still
  // works.
  Rect r{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
         std::max(rect.top, rect.bottom)};
  // Right and bottom become exclusive; only the part inside the image is kept.
  r.right = static_cast<int32_t>(std::min<int64_t>(int64_t{r.right} + 1, INT32_MAX));
  // The given right and bottom are inclusive. For example, {10,5,2,1} becomes {2,1,10,5} and then
  // {2,1,11,6}, a 9x5 crop. The 64-bit step stops INT32_MAX from wrapping.
  r.bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{r.bottom} + 1, INT32_MAX));
  Rect inside;
  if (!ClipRect(*this, r, &inside)) return kErrBadParam;
  CImageObject part;
  int32_t code = part.Allocate(static_cast<uint32_t>(inside.right - inside.left),
                               static_cast<uint32_t>(inside.bottom - inside.top), m_bitsPerPixel);
  if (code != kErrOk) return code;
  part.CopyAttributes(*this);
  code = imaging::CopyRect(ViewOf(static_cast<const CImageObject&>(*this)), inside.left, inside.top, ViewOf(part));
  if (code != kErrOk) return code;
  return TakeOver(part);
}

int32_t CImageObject::AutoCrop() {
  if (!IsValid()) return kErrBadParam;
  Rect inside;
  // When no crop rectangle is found, the image is kept and the call succeeds.
  if (!imaging::FindAutoCropRect(ViewOf(static_cast<const CImageObject&>(*this)), m_palette.data(), &inside))
    return kErrOk;
  // The found rectangle is inclusive, as Crop expects; when it covers the whole image, nothing is
  // cropped.
  if (inside == Rect{0, 0, static_cast<int32_t>(m_width) - 1, static_cast<int32_t>(m_height) - 1}) return kErrOk;
  return Crop(inside);
}

// ---- deskew -------------------------------------------------------------------

int32_t CImageObject::FindSkewAngle(double& angle) {
  // angle is zeroed first so it reads 0 on every early return and when no skew is found.
  angle = 0.0;
  if (!IsValid()) return kErrBadParam;
  CImageObject copy;
  const CImageObject* bits = this;
  if (m_bitsPerPixel != 1) {
    // Non-bit images are judged on a thresholded copy; this image itself is not changed.
    const int32_t code = Make1BitCopy(copy, 128, 4);
    if (code != kErrOk) return code;
    bits = &copy;
  }
  const imaging::ConstPixelView view = ViewOf(*bits);
  const uint64_t total = uint64_t{view.width} * view.height;
  // The background is whichever value is in the majority.
  const bool background = CountOnes(view) * 2 > total;  // 0 on a tie
  double degrees = 0.0;
  // The search spans 45 degrees and is given half the pixel count. When it finds nothing, the
  // result is still kErrOk with angle 0.
  if (imaging::FindSkewDegrees(view, background, 45.0, total / 2, &degrees)) angle = degrees;
  return kErrOk;
}

int32_t CImageObject::Deskew(uint32_t background) {
  if (!IsValid()) return kErrBadParam;
  double degrees = 0.0;
  const int32_t code = FindSkewAngle(degrees);
  if (code != kErrOk) return code;
  // The skew is reversed and turned into radians. For example, 2 degrees gives about -0.0349, and
  // a skew of 0 makes RotateAngle return without work.
  const double correction = -degrees * 3.14159265358979323846 / 180.0;
  return RotateAngle(correction, background, false);
}

// ---- colour adjustments -------------------------------------------------------

int32_t CImageObject::AdjustBrightnessContrast(double brightness, double contrast, uint32_t /*flags*/) {
  if (!IsValid()) return kErrBadParam;
  return imaging::AdjustBrightnessContrastPixels(ViewOf(*this), brightness, contrast);
}

int32_t CImageObject::AdjustSaturation(double factor) {
  if (!IsValid()) return kErrBadParam;
  // Zero is replaced by 0.00001 so the kit never receives exactly zero.
  return imaging::AdjustSaturationPixels(ViewOf(*this), factor == 0.0 ? 0.00001 : factor);
}

int32_t CImageObject::AdjustGamma(double gamma) {
  if (!IsValid()) return kErrBadParam;
  // As with saturation, a gamma of zero is passed on as 0.00001.
  return imaging::AdjustGammaPixels(ViewOf(*this), gamma == 0.0 ? 0.00001 : gamma);
}

int32_t CImageObject::StretchHistogram(double lowLimit, double highLimit) {
  if (!IsValid()) return kErrBadParam;
  return imaging::StretchHistogramPixels(ViewOf(*this), lowLimit, highLimit);
}

int32_t CImageObject::Adjust(bool autoLevels, int32_t sharpenBlurLevel, double brightness, double contrast,
                             double gamma, double saturation, AdjustProgress progress, void* user) {
  if (!IsValid()) return kErrBadParam;
  // All steps work on a copy, and this image is only replaced after the last one succeeds, so any
  // failure leaves it unchanged.
  if (m_bitsPerPixel != 24) return kErrBitDepth;
  CImageObject work;
  int32_t code = work.CopyFrom(*this);
  if (code != kErrOk) return code;
  constexpr uint32_t kSteps = 5;
  // Progress is reported as step 0 to 5 out of 5, once before the first step and once after each
  // step, whether or not that step did anything.
  auto report = [&](uint32_t step) {
    if (progress) progress(step, kSteps, user);
  };
  report(0);
  // A step left out keeps code at kErrOk from the copy, so its check passes.
  if (brightness != 0.0 || contrast != 0.0) code = work.AdjustBrightnessContrast(brightness, contrast, 4);
  if (code != kErrOk) return code;
  report(1);
  if (gamma != 1.0) code = work.AdjustGamma(gamma);
  if (code != kErrOk) return code;
  report(2);
  if (autoLevels) code = work.StretchHistogram(0.2, 0.2);
  if (code != kErrOk) return code;
  report(3);
  // A positive level sharpens and a negative one blurs at its size; zero does neither.
  if (sharpenBlurLevel > 0) code = work.Sharpen(sharpenBlurLevel);
  else if (sharpenBlurLevel < 0) code = work.Blur(-sharpenBlurLevel);
  if (code != kErrOk) return code;
  report(4);
  if (saturation != 1.0) code = work.AdjustSaturation(saturation);
  if (code != kErrOk) return code;
  report(5);
  return TakeOver(work);
}
