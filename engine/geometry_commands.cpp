// The option commands that change the image's size, shape or sharpness, and
// ADDVARIABLE. Each takes the option's value text and returns 0 when done,
// 1 when the value has too few parts or a size in it is beyond what an image
// can hold, and 2
// when the image operation of RESIZE failed; the pipeline reports a
// non-zero result.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/text_helpers.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/rotate.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// Value parts: split at ",", empty parts dropped, nothing trimmed.
std::vector<std::string> Parts(const std::string& value) {
  return SplitString(value, ",", false, false);
}

// A number read the C way: blanks, a sign, then digits up to the first other
// character ("800px" is 800, "200.5" is 200); text without digits is 0. Out
// of range it stops at the int limits instead of overflowing.
int Number(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A size the image object can hold as a 24-bit image.
bool IsUsableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && pvl::imaging::SizeAllowed(static_cast<uint64_t>(width),
                                                               static_cast<uint64_t>(height), 24);
}

}  // namespace

int CImportEngine::CanvasFormatWithColor(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.size() < 2) return 1;
  const int ratioWidth = Number(parts[0]);
  const int ratioHeight = Number(parts[1]);
  const uint32_t colour = parts.size() >= 3 ? ParseHexColor(parts[2]) : kWhite;
  if (ratioWidth <= 0 || ratioHeight <= 0) return 0;

  const int64_t width = GetWidth();
  const int64_t height = GetHeight();
  int64_t canvasWidth = width;
  int64_t canvasHeight = height;
  // An upright format keeps the width, any other the height; the other side
  // follows the ratio, truncated toward zero.
  if (ratioWidth < ratioHeight)
    canvasHeight = static_cast<int64_t>(ratioHeight * (static_cast<double>(width) / ratioWidth));
  else
    canvasWidth = static_cast<int64_t>(ratioWidth * (static_cast<double>(height) / ratioHeight));
  if (!IsUsableSize(canvasWidth, canvasHeight)) return 1;

  CImageObject canvas;
  if (canvas.Allocate(static_cast<uint32_t>(canvasWidth), static_cast<uint32_t>(canvasHeight), 24) != 0) return 0;
  ConvertTo24Bit();
  canvas.Fill(colour);
  CImageObject copy;
  if (Make24BitCopy(copy) != 0) return 0;
  // The canvas is not enlarged for the image: where it is smaller, the
  // image is cut at both edges.
  const int32_t x = static_cast<int32_t>(canvasWidth / 2 - width / 2);
  const int32_t y = static_cast<int32_t>(canvasHeight / 2 - height / 2);
  canvas.Overlay(copy, x, y, 1.0, -1, -1);
  canvas.CopyFileInfo(*this);
  TakeOver(canvas);
  return 0;
}

int CImportEngine::Resize(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.size() < 2) return 1;
  int width = Number(parts[0]);
  int height = Number(parts[1]);
  // After a load that already resampled for this command, it decides by
  // the size in the file and finds the image at the size it resizes to.
  const std::optional<Size> inFile = m_sizeInFile;
  m_sizeInFile.reset();
  const int imageWidth = inFile ? inFile->cx : static_cast<int>(GetWidth());
  const int imageHeight = inFile ? inFile->cy : static_cast<int>(GetHeight());

  if (IsOptionGiven("SETRESIZENOENLARGEMENT") && width > 0 && height > 0 && imageWidth < width &&
      imageHeight < height) {
    Log(this, kLogDetail,
        "The Resize import option has been specified with Width=%d and Height=%d. However, the current size of the "
        "image is smaller than that (Width=%d, Height=%d), so no resize is necessary.",
        width, height, imageWidth, imageHeight);
    return 0;
  }
  if (width == -1) width = imageWidth;
  if (height == -1) height = imageHeight;
  if (width == 0 && height > 0) width = height;
  if (height == 0 && width > 0) height = width;
  if (!IsUsableSize(width, height)) return 1;

  const Size fitted = inFile ? FitSize(static_cast<uint32_t>(imageWidth), static_cast<uint32_t>(imageHeight), width,
                                       height)
                             : FitWithin(width, height);
  // Without a resize method the image is placed into a white box of exactly
  // its fitted size (which resizes with method 0); with one, whatever its
  // value, it is resized with method 7. The box adds nothing around the
  // picture, so nothing is cropped afterwards: a uniform margin of the
  // picture's own stays. Where the box's fit rounds one side a pixel short,
  // the picture is resized to the fitted size with method 0 instead of
  // leaving a white line.
  const Size inBox = inFile ? FitSize(static_cast<uint32_t>(imageWidth), static_cast<uint32_t>(imageHeight),
                                      fitted.cx, fitted.cy)
                            : FitWithin(fitted.cx, fitted.cy);
  int32_t rc;
  if (IsOptionGiven("SETRESIZEMETHOD"))
    rc = ResizeTo(fitted, 7, false);
  else if (inBox.cx == fitted.cx && inBox.cy == fitted.cy)
    rc = AddBorder(fitted.cx, fitted.cy, kWhite, false, kWhite);
  else
    rc = ResizeTo(fitted, 0, false);
  if (rc != 0) return 2;
  return 0;
}

std::optional<CImportEngine::LoadResize> CImportEngine::PlanLoadResize(const std::string& value, uint32_t imageWidth,
                                                                      uint32_t imageHeight) const {
  // The decisions of Resize, on the size given: every way it takes ends at
  // the fitted size, with method 7 when a resize method is set, else 0.
  std::vector<std::string> parts = Parts(value);
  if (parts.size() < 2) return {};
  int width = Number(parts[0]);
  int height = Number(parts[1]);
  const int w = static_cast<int>(imageWidth), h = static_cast<int>(imageHeight);
  if (w <= 0 || h <= 0) return {};
  if (IsOptionGiven("SETRESIZENOENLARGEMENT") && width > 0 && height > 0 && w < width && h < height) return {};
  if (width == -1) width = w;
  if (height == -1) height = h;
  if (width == 0 && height > 0) width = height;
  if (height == 0 && width > 0) height = width;
  if (!IsUsableSize(width, height)) return {};
  const Size fitted = FitSize(imageWidth, imageHeight, width, height);
  if (fitted.cx < 1 || fitted.cy < 1) return {};
  const auto tw = static_cast<uint32_t>(fitted.cx), th = static_cast<uint32_t>(fitted.cy);
  // Only reductions: an image read at the fitted size must find, in
  // AddBorder's own fit, the size it already has, which holds for a box of
  // its own size.
  if (tw > imageWidth || th > imageHeight || (tw == imageWidth && th == imageHeight)) return {};
  return LoadResize{tw, th, IsOptionGiven("SETRESIZEMETHOD") ? 7 : 0};
}

int CImportEngine::ResizeMetric(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.size() < 3) return 1;
  int widthMm = Number(parts[0]);
  int heightMm = Number(parts[1]);
  if (widthMm == 0 && heightMm > 0) widthMm = heightMm;
  if (heightMm == 0 && widthMm > 0) heightMm = widthMm;
  const int dpi = Number(parts[2]);
  const double width = widthMm / 10.0 / 2.54 * dpi;
  const double height = heightMm / 10.0 / 2.54 * dpi;
  // Pixel counts out of any image's range are refused before they are
  // truncated to integers, and before any setting changes.
  const double limit = static_cast<double>(pvl::imaging::kMaxDimension);
  if (!(width >= 1 && height >= 1 && width <= limit && height <= limit)) return 1;

  m_dpi = dpi;
  SetResolution(dpi, dpi, 1);
  const int result = Resize(std::to_string(static_cast<int>(width)) + "," + std::to_string(static_cast<int>(height)));
  m_metadataNeeded = 1;
  return result;
}

int CImportEngine::Rotate(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.empty()) return 1;
  const int angle = Number(parts[0]);
  if (angle == 0 || angle == 90 || angle == 180 || angle == 270) {
    Rotate90(angle);
    return 0;
  }
  const uint32_t background = parts.size() >= 2 ? ParseHexColor(parts[1]) : kWhite;
  const bool fast = parts.size() >= 3 && Number(parts[2]) != 0;
  const double radians = std::acos(-1.0) * angle / 180.0;
  // A turn by any other angle enlarges the picture: one past the limits is
  // refused.
  uint32_t turnedWidth = 0, turnedHeight = 0;
  if (IsValid() && IS40_GetRotatedPixelSize(GetWidth(), GetHeight(), radians, &turnedWidth, &turnedHeight) &&
      !IsUsableSize(turnedWidth, turnedHeight))
    return 1;
  RotateAngle(radians, background, fast);
  return 0;
}

int CImportEngine::Sharpen(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.empty()) return 1;
  const int level = Number(parts[0]);
  if (parts.size() < 5) {
    CImageObject::Sharpen(level);
  } else {
    // The rectangle is given top, left, bottom, right.
    CImageObject::SharpenRect(level, Rect{Number(parts[2]), Number(parts[1]), Number(parts[4]), Number(parts[3])});
  }
  return 0;
}

int CImportEngine::Blur(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.empty()) return 1;
  const int level = Number(parts[0]);
  if (parts.size() < 5)
    CImageObject::Blur(level);
  else
    CImageObject::BlurRect(level, Rect{Number(parts[2]), Number(parts[1]), Number(parts[4]), Number(parts[3])});
  return 0;
}

int CImportEngine::Flip(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.empty()) return 1;
  const char first = parts[0].empty() ? '\0' : parts[0][0];
  if (first == 'H' || first == 'h') CImageObject::Flip(1);
  if (first == 'V' || first == 'v') CImageObject::Flip(2);
  return 0;
}

int CImportEngine::AutoOrientation(const std::string& value) {
  if (Parts(value).empty()) return 1;
  switch (m_exifOrientation) {
    case 2: CImageObject::Flip(1); break;
    case 3: CImageObject::Flip(2); CImageObject::Flip(1); break;
    case 4: CImageObject::Flip(2); break;
    case 5: Rotate90(90); CImageObject::Flip(1); break;
    case 6: Rotate90(90); break;
    case 7: Rotate90(270); CImageObject::Flip(1); break;
    case 8: Rotate90(270); break;
    default: break;
  }
  return 0;
}

int CImportEngine::AddVariable(const std::string& value) {
  std::vector<std::string> parts = Parts(value);
  if (parts.size() != 2) return 1;
  const std::string key = "$(" + parts[0] + ")";
  Log(this, kLogDetail, "Replace variables: Variable '%s' contain '%s'", key.c_str(), parts[1].c_str());
  m_variables.Set(key, parts[1]);
  return 0;
}
