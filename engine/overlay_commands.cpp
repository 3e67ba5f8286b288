// The commands that put things onto the image - a text, another image or a
// coloured rectangle, a reflection, a photo frame - and the reduced preview
// file the Notes post-steps attach.
#include <cstdlib>
#include <exception>

#include "common/file_helpers.h"
#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "engine/import_engine.h"
#include "engine/option_language.h"
#include "engine/web_address.h"
#include "platform/effects/effects_kit.h"
#include "platform/imaging/kit_types.h"
#include "platform/imaging/text_draw.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace {

// The largest side an option may ask for; anything above is a typing error
// and would only exhaust memory.
constexpr int32_t kLargestSide = 65535;

// Where a box of w x h goes on an image of W x H for positions 1 to 8 (the
// top-left corner for any other).
void PlaceBox(int position, int32_t W, int32_t H, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  const int32_t centreX = W / 2 - w / 2, centreY = H / 2 - h / 2;
  switch (position) {
    case 1: x = centreX; y = 0; break;
    case 2: x = W - w; y = 0; break;
    case 3: x = 0; y = centreY; break;
    case 4: x = centreX; y = centreY; break;
    case 5: x = W - w; y = centreY; break;
    case 6: x = 0; y = H - h; break;
    case 7: x = centreX; y = H - h; break;
    case 8: x = W - w; y = H - h; break;
    default: x = 0; y = 0;
  }
}

// A percentage option 0-100 as a fraction; false when out of range.
bool ReadPercentage(const std::string& text, double& fraction) {
  const int percent = std::atoi(text.c_str());
  if (percent < 0 || percent > 100) return false;
  fraction = percent / 100.0;
  return true;
}

bool ValidSide(int32_t side) { return side >= 1 && side <= kLargestSide; }

}  // namespace

// The effects work on colour pixels: palette, grey and two-colour images are
// turned into 24-bit ones first.
static void EnsureColourPixels(CImageObject& image) {
  if (image.IsValid() && image.GetBitsPerPixel() < 24) image.ConvertTo24Bit();
}

int CImportEngine::OverlayText(const std::string& value) {
  try {
    const std::vector<std::string> parts = SplitString(value, ",", false, false);
    if (parts.size() < 4) return 1;
    const std::string& font = parts[1];
    const std::string& text = parts[3];
    const int32_t size = std::atoi(parts[2].c_str());
    double opacity = 1.0;
    if (!ValidSide(size) || (parts.size() >= 6 && parts[5] != "-1" && !ReadPercentage(parts[5], opacity))) {
      Error(this, kErrorOverlayTextRange, parts[2].c_str());
      return 2;
    }
    EnsureColourPixels(*this);
    uint32_t w = 0, h = 0;
    IS40_GetTextLineSize(text.c_str(), font.c_str(), size, &w, &h);
    int32_t x = 0, y = 0;
    PlaceBox(std::atoi(parts[0].c_str()), static_cast<int32_t>(GetWidth()), static_cast<int32_t>(GetHeight()),
             static_cast<int32_t>(w), static_cast<int32_t>(h), x, y);
    const uint32_t colour = parts.size() >= 5 ? ParseHexColor(parts[4]) : 0;
    // Every text overlay sets the transparency, so none inherits another's.
    IS40_SetTextTransparency(opacity);
    if (parts.size() >= 8) {
      if (parts[6] != "-1") x = std::atoi(parts[6].c_str());
      if (parts[7] != "-1") y = std::atoi(parts[7].c_str());
    }
    DrawText(text, font, size, x, y, colour);
    return 0;
  } catch (const std::exception&) {
    Error(this, kErrorOverlayText);
    return 2;
  }
}

int CImportEngine::OverlayImage(const std::string& value) {
  try {
    const std::vector<std::string> parts = SplitString(value, ",", false, false);
    if (parts.empty()) return 1;
    const int32_t W = static_cast<int32_t>(GetWidth()), H = static_cast<int32_t>(GetHeight());
    CImageObject overlay;
    const bool colourRect = pvl::ToUpperAscii(parts[0]) == "COLORRECT" && parts.size() >= 7;
    if (colourRect) {
      const int32_t width = std::atoi(parts[3].c_str()), height = std::atoi(parts[4].c_str());
      if (!ValidSide(width) || !ValidSide(height)) {
        Error(this, kErrorOverlayImageRectangle, parts[3].c_str(), parts[4].c_str());
        return 2;
      }
      if (overlay.Allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24) != 0) return 3;
      overlay.Fill(ParseHexColor(parts[6]));
    } else {
      std::string path;
      if (pvl::engine::IsWebAddress(parts[0])) {
        path = WebGrab(parts[0], "");
      } else {
        std::optional<std::string> found = pvl::win::SearchPath(parts[0]);
        if (!found) return 2;
        path = *found;
      }
      const int32_t loaded = overlay.Load(path, CImageObject::kNone, 0, false);
      // The snapshot of an address served this command only.
      if (pvl::engine::IsWebAddress(parts[0])) m_run.Done(path);
      if (loaded != 0 || !overlay.IsValid()) return 3;
    }
    overlay.ConvertTo24Bit();
    EnsureColourPixels(*this);

    int position = parts.size() > 1 ? std::atoi(parts[1].c_str()) : 4;
    int result = 0;
    if (parts.size() > 4 && !colourRect) {
      int32_t width = std::atoi(parts[3].c_str()), height = std::atoi(parts[4].c_str());
      if (width != 0 && height != 0) {
        // -1 stands for the image's own side and puts the overlay top left.
        if (width == -1 || height == -1) position = 0;
        if (width == -1) width = W;
        if (height == -1) height = H;
        if (!ValidSide(width) || !ValidSide(height)) {
          Error(this, kErrorOverlayImageSize, parts[3].c_str(), parts[4].c_str());
          return 2;
        }
        const Size fitted = overlay.FitWithin(width, height);
        std::string method = GetOption("SETRESIZEMETHOD");
        if (parts.size() >= 6 && pvl::ToUpperAscii(parts[5]) != "SLAVE") method = parts[5];
        // Without a method the overlay goes into a white box of its fitted
        // size; where the box's own fit rounds a side a pixel short, that
        // would leave a white line, so the overlay is resized to the fitted
        // size with the box's method 0 instead.
        const Size inBox = overlay.FitWithin(fitted.cx, fitted.cy);
        if (!method.empty())
          result = overlay.ResizeTo(fitted, 7, false);
        else if (inBox.cx == fitted.cx && inBox.cy == fitted.cy)
          result = overlay.AddBorder(fitted.cx, fitted.cy, 0xFFFFFF, false, 0);
        else
          result = overlay.ResizeTo(fitted, 0, false);
      }
    }

    int32_t x = 0, y = 0;
    PlaceBox(position, W, H, static_cast<int32_t>(overlay.GetWidth()), static_cast<int32_t>(overlay.GetHeight()),
             x, y);
    if (position == 9 && parts.size() >= 10) {
      x = std::atoi(parts[8].c_str());
      y = std::atoi(parts[9].c_str());
    }
    double opacity = 1.0;
    if (parts.size() >= 3 && !ReadPercentage(parts[2], opacity)) {
      Error(this, kErrorOverlayImageOpacity, parts[2].c_str());
      return 2;
    }
    int32_t transparent = parts.size() >= 7 ? static_cast<int32_t>(ParseHexColor(parts[6])) : -1;
    int32_t tolerance = parts.size() >= 8 ? std::atoi(parts[7].c_str()) : -1;
    if (colourRect) transparent = tolerance = -1;
    Overlay(overlay, x, y, opacity, transparent, tolerance);
    return result;
  } catch (const std::exception&) {
    Error(this, kErrorOverlayImage);
    return 2;
  }
}

int CImportEngine::Reflection(const std::string& value) {
  const std::vector<std::string> parts = SplitString(value, ",", true, true);
  auto given = [&](size_t i) { return parts.size() > i && !parts[i].empty(); };
  const int64_t H = GetHeight(), W = GetWidth();
  uint32_t colour = 0xFFFFFF;
  int64_t kept = (H * 3) / 4, rows = H / 4;
  double start = 0.25, end = 0.75, blur = 0;
  int32_t ramp = 1;
  if (given(0)) colour = ParseHexColor(parts[0]);
  if (given(1)) {
    if (const int n = std::atoi(parts[1].c_str()); n != 0) kept = H * n / 100;
  }
  if (given(2)) {
    std::string rowsText = parts[2];
    if (rowsText.find("px") != std::string::npos) {
      pvl::ReplaceAll(rowsText, "px", "");
      rows = std::atoi(rowsText.c_str());
    } else if (const int n = std::atoi(rowsText.c_str()); n != 0) {
      rows = H * n / 100;
    }
  }
  if (given(3) && std::atof(parts[3].c_str()) > 0) start = std::atof(parts[3].c_str());
  if (given(4) && std::atof(parts[4].c_str()) > 0) end = std::atof(parts[4].c_str());
  if (given(5)) {
    if (const int r = std::atoi(parts[5].c_str()); r >= 0 && r <= 2) ramp = r;
  }
  if (given(6) && std::atof(parts[6].c_str()) > 0) blur = std::atof(parts[6].c_str());
  if (parts.size() >= 8 && given(7)) ramp = std::atoi(parts[7].c_str());

  // Rows the kit would refuse leave the image as it is, rather than a blank
  // picture of the new size.
  if (!IsValid() || kept < 1 || kept > H || rows < 1 || rows > kLargestSide) {
    Log(this, kLogWarning,
        "REFLECTION '%s' ignored: %lld kept and %lld reflected rows do not fit an image of %lld rows",
        value.c_str(), static_cast<long long>(kept), static_cast<long long>(rows), static_cast<long long>(H));
    return 0;
  }
  // A picture past the limits every reader keeps is refused, not built.
  if (!pvl::imaging::SizeAllowed(static_cast<uint64_t>(W), static_cast<uint64_t>(kept + rows), 24)) {
    Log(this, kLogWarning, "REFLECTION '%s' refused: a picture of %lld x %lld pixels is beyond the size limits",
        value.c_str(), static_cast<long long>(W), static_cast<long long>(kept + rows));
    return 1;
  }
  if (GetBitsPerPixel() != 24) ConvertTo24Bit();
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  ContrastMaskImage(GetPixels(), static_cast<uint32_t>(W), static_cast<uint32_t>(H), 3, rowBytes, 0, 2.0, 0);
  const int64_t total = kept + rows;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(total)]);
  if (!buffer) return 0;
  if (!AddReflection(GetPixels(), static_cast<uint32_t>(W), static_cast<uint32_t>(H), 3, rowBytes, buffer.get(),
                     rowBytes, static_cast<uint32_t>(kept), static_cast<uint32_t>(rows), start, end, colour, ramp,
                     blur, 0, 0))
    return 0;
  AttachBuffer(std::move(buffer), static_cast<uint32_t>(W), static_cast<uint32_t>(total), GetBitsPerPixel(),
               GetPaletteSize(), GetPalette());
  return 0;
}

int CImportEngine::ProcessPhotoFrame(const std::string& value) {
  Log(this, kLogDetail, "Process Photo Frame: Start");
  const int result = [&]() -> int {
    try {
      const std::vector<std::string> parts = SplitString(value, ",", false, false);
      if (parts.size() > 1) Log(this, kLogDetail, "Multiple frame images specified");
      if (parts.empty()) return 1;
      Log(this, kLogDetail, "Using frame %s", parts[0].c_str());
      std::string path;
      if (pvl::engine::IsWebAddress(parts[0])) {
        path = WebGrab(parts[0], "");
      } else {
        std::optional<std::string> found = pvl::win::SearchPath(parts[0]);
        if (!found) return 2;
        path = *found;
      }
      CImageObject frame;
      const int32_t loaded = frame.LoadWithAlpha(path, true, CImageObject::kNone, 0, false);
      // The snapshot of an address served this command only.
      if (pvl::engine::IsWebAddress(parts[0])) m_run.Done(path);
      if (loaded != 0 || !frame.IsValid()) return 3;
      CImageObject copy;
      if (Make24BitCopy(copy) != 0) return 2;
      frame.ResizeTo(copy.GetSize(), 7, false);
      copy.AlphaBlend(frame);
      TakeOver(copy);
      return 0;
    } catch (const std::exception&) {
      Error(this, kErrorPhotoFrame);
      return 2;
    }
  }();
  Log(this, kLogDetail, "Process Photo Frame: End");
  return result;
}

void CImportEngine::CreatePreview(const std::string& value, const std::string& extension) {
  try {
    const std::vector<std::string> parts = SplitString(value, ",", false, false);
    if (parts.size() < 2) return;
    // The preview stays in the work folder, whatever the name holds.
    std::string name(pvl::win::PathFileName(parts[0]));
    MakeValidFileName(name);
    if (name.empty() || name == "." || name == "..") name = "preview";
    m_previewFileName = name + "." + extension;
    // The name is valid already; the work folder's path is used as it is.
    m_previewFilePath = m_run.PathOf(m_previewFileName);
    m_run.Add(CRunWorkFiles::Kind::kScratch, m_previewFilePath);
    m_previewFieldName = parts[1];

    int32_t rc = 0;
    bool reduced = false;
    if (parts.size() >= 4) {
      const int32_t width = std::atoi(parts[2].c_str()), height = std::atoi(parts[3].c_str());
      if (!ValidSide(width) || !ValidSide(height)) {
        m_previewFilePath.clear();
        Error(this, kErrorPreviewSize, parts[2].c_str(), parts[3].c_str());
        return;
      }
      const Size fitted = FitWithin(width, height);
      if (fitted.cx < static_cast<int32_t>(GetWidth()) || fitted.cy < static_cast<int32_t>(GetHeight())) {
        reduced = true;
        const int32_t method = parts.size() >= 5 ? std::atoi(parts[4].c_str()) : 3;
        rc = Make24BitCopy(m_workImage);
        if (rc == 0) rc = m_workImage.ResizeTo(fitted, method, false);
        if (rc == 0) rc = m_workImage.Save(m_previewFilePath, m_importFormatCode);
        m_workImage.Free();
      }
    }
    if (!reduced) rc = Save(m_previewFilePath, m_importFormatCode);
    if (rc != 0) {
      // No preview is attached that was never written.
      Error(this, kErrorPreviewImaging, GetImagingErrorText(static_cast<uint32_t>(rc)).c_str());
      m_previewFilePath.clear();
    }
  } catch (const std::exception&) {
    Error(this, kErrorPreview);
  }
}
