// CImageObject: one raster image in memory and everything the system does
// with it - load, save, convert, operate on pixels, and the file services.
//
// Layout: rows top-down and unpadded. 1 bit: (width + 7) / 8 bytes a row,
// most significant bit first; 8 bits: one palette index a byte; 24 bits: red,
// green, blue; 32 bits: red, green, blue, alpha. 1- and 8-bit images index
// the 256-entry palette (blue, green, red, fourth byte).
//
// Results are the imaging kit's error codes (platform/imaging/kit_error.h):
// 0 success, 1 out of memory, 2 empty path, 5 empty image / bad argument /
// format not recognised, 17 wrong depth for an 8-bit writer, 28 wrong depth
// for a filter; otherwise the kit's last error after its calls.
//
// The methods are defined in several files by topic:
//   image_object.cpp        buffer, ownership, copies, palette, geometry
//   image_format.cpp        format codes and guessing (the rows of each
//                           code in image_format_table.cpp)
//   image_load.cpp          file input
//   image_save.cpp          file output
//   image_services.cpp      error texts, file facts, palette services, tags
//   image_bitmap.cpp        bitmaps, device contexts and DIBs
//   image_lossless_jpeg.cpp lossless JPEG transforms and EXIF orientation
//   pixel conversions and pixel operations in their own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_types.h"

namespace pvl::imaging {
struct Bitmap;
struct DeviceContext;
struct GdiPalette;
struct ImageRows;
}  // namespace pvl::imaging
namespace pvl::image {
struct ImageFormat;
struct PixelsToWrite;
}  // namespace pvl::image

class CImageObject {
 public:
  using PaletteEntry = pvl::imaging::PaletteEntry;
  using Size = pvl::imaging::Size;
  using Rect = pvl::imaging::Rect;

  // Internal format codes: file format and the depth the image is held in.
  enum Format : int32_t {
    kJpg = 0, kBmp = 1, kBmp8 = 2, kPcx = 3, kPcx8 = 4, kPng = 5, kPng8 = 6,
    kTif = 7, kTif8 = 8, kTga = 9, kTga8 = 10, kWmf = 11, kEmf = 12, kPsd = 13,
    kPsd8 = 14, kWBmp = 15, kTif1 = 16, kPng1 = 17, kBmp1 = 18, kGif = 19,
    kEps = 20, kPs = 21, kPdf = 22, kPng32 = 23, kTif32 = 24, kTga32 = 25,
    kPcd = 26, kJpg8 = 27, kNone = 28,
  };

  CImageObject();
  virtual ~CImageObject();
  CImageObject(const CImageObject&) = delete;
  CImageObject& operator=(const CImageObject&) = delete;

  // Releases the pixels; keeps format code, file name, TIFF page,
  // resolutions and the ownership flag.
  virtual void Free();
  bool IsValid() const;

  // ---- accessors --------------------------------------------------------
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  uint32_t GetFileXResolution() const { return m_fileXResolution; }
  uint32_t GetFileYResolution() const { return m_fileYResolution; }
  double GetFileXResolutionValue() const { return m_fileXResolution; }
  double GetFileYResolutionValue() const { return m_fileYResolution; }
  int32_t GetFileResolutionUnit() const { return m_fileResolutionUnit; }
  int32_t GetFormat() const { return m_format; }
  uint32_t GetPaletteSize() const { return m_paletteSize; }
  PaletteEntry* GetPalette() { return m_palette.data(); }
  const PaletteEntry* GetPalette() const { return m_palette.data(); }
  uint8_t* GetPixels();
  const uint8_t* GetPixels() const;
  int32_t GetTransparentIndex() const { return m_transparentIndex; }
  Size GetSize() const;
  size_t GetBytesPerRow() const;
  size_t GetBufferSize() const;
  const std::string& GetFileName() const { return m_fileName; }
  int32_t GetTIFFPage() const { return m_tiffPage; }
  int32_t GetTIFFCompression() const { return m_tiffCompression; }
  // The resolution the writers store (fields set by loads and by the
  // engine's resolution options).
  double GetXResolution() const { return m_xResolution; }
  double GetYResolution() const { return m_yResolution; }
  int32_t GetResolutionUnit() const { return m_resolutionUnit; }
  void SetResolution(double x, double y, int32_t unit);
  int32_t GetOneBitThreshold() const { return m_oneBitThreshold; }
  int32_t GetJPEGQuality() const { return m_jpegQuality; }

  // ---- creation and adoption ------------------------------------------
  int32_t Allocate(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
  int32_t Allocate(const Size& size, uint32_t bitsPerPixel);
  // Adopts buffer (at least GetBufferSize() bytes for the given size and
  // depth). palette may be null; otherwise paletteSize entries are copied.
  int32_t AttachBuffer(std::unique_ptr<uint8_t[]> buffer, uint32_t width, uint32_t height,
                       uint32_t bitsPerPixel, uint32_t paletteSize, const PaletteEntry* palette);
  int32_t AttachGlobalBlock(pvl::imaging::GlobalBlock block, uint32_t width, uint32_t height,
                            uint32_t bitsPerPixel, uint32_t paletteSize, const PaletteEntry* palette);
  int32_t TakeOver(CImageObject& source);
  int32_t CopyFrom(const CImageObject& source);
  void CopyAttributes(const CImageObject& source);
  void CopyFileInfo(const CImageObject& source);

  // ---- palette ------------------------------------------------------------
  int32_t FindOrAddPaletteColour(uint32_t colour);
  int32_t SetPaletteEntry(uint32_t index, uint32_t colour);

  // ---- geometry -----------------------------------------------------------
  Size FitWithin(int32_t boxWidth, int32_t boxHeight) const;
  // The same for an image of width x height (both at least 1).
  static Size FitSize(uint32_t width, uint32_t height, int32_t boxWidth, int32_t boxHeight);

  // ---- format codes and guessing -----------------------------------------
  static int32_t FormatFromExtension(const std::string& path);
  static int32_t GuessFileType(const std::string& path);
  // For a WMF or EMF file that did not load: the drawing library it lacks
  // and how to get it; empty for any other file, or when nothing is missing.
  static std::string MissingMetafileLibrary(const std::string& path);
  static int32_t GuessSourceType(pvl::imaging::Source& source, const std::string* path);
  static int32_t GetTIFFPageCountOfFile(const std::string& path);
  // The name of a format code ("Jpg", "Tif8", ...; "" for 28 and others).
  static const char* GetFormatName(int32_t code);

  // ---- file input ---------------------------------------------------------
  int32_t Load(const std::string& path, int32_t code = kNone, int32_t tiffPage = 0,
               bool keepMetadata = false);
  int32_t LoadWithAlpha(const std::string& path, bool alpha, int32_t code = kNone,
                        int32_t tiffPage = 0, bool keepMetadata = false);
  int32_t LoadFromMemory(const pvl::imaging::MemorySourceCallbacks& callbacks, void* user,
                         int32_t code = kNone, int32_t tiffPage = 0, bool keepMetadata = false);
  int32_t ReadFromSource(pvl::imaging::Source& source, int32_t code, int32_t tiffPage,
                         bool keepMetadata);
  // Load of a colour JPEG (code kJpg, no metadata kept) whose pixels are
  // resampled to width x height with a Resize method as they are decoded:
  // the pixels are those Load and then ResizeTo give, and the full-size
  // image never exists. Results as Load.
  int32_t LoadResizedJPEG(const std::string& path, uint32_t width, uint32_t height, int32_t method);

  // ---- file output --------------------------------------------------------
  int32_t Save(const std::string& path, int32_t code = kNone);
  int32_t WriteToDest(pvl::imaging::Dest& dest, int32_t code);
  int32_t WritePaletted(pvl::imaging::Dest& dest, int32_t code);
  int32_t WriteGIF(pvl::imaging::Dest& dest);
  int32_t WriteOneBit(pvl::imaging::Dest& dest, int32_t code);

  // ---- pixel-format conversions (defined with the pixel conversions) ------
  int32_t Make1BitCopy(CImageObject& target, int32_t threshold, int32_t level) const;
  int32_t ConvertTo1Bit(int32_t threshold, int32_t level);
  // Not const: with rgbaTransparency set, the alpha of this 32-bit image is
  // made two-valued first.
  int32_t Make8BitCopy(CImageObject& target, const PaletteEntry* palette, uint32_t paletteSize,
                       bool rgbaTransparency);
  int32_t ConvertTo8Bit(const PaletteEntry* palette, uint32_t paletteSize);
  int32_t MakeTwoColourCopy(CImageObject& target, int32_t threshold) const;
  int32_t ConvertToTwoColour(int32_t threshold);
  int32_t MakeGrey8Copy(CImageObject& target) const;
  int32_t ConvertToGrey8();
  int32_t Make24BitCopy(CImageObject& target) const;
  int32_t ConvertTo24Bit();
  int32_t Make32BitCopy(CImageObject& target) const;
  int32_t ConvertTo32Bit();
  int32_t ConvertToBitDepth(uint32_t bits);

  // ---- pixel operations (defined with the pixel operations) ---------------
  int32_t Resize(const CImageObject& source, uint32_t width, uint32_t height, int32_t method,
                 bool grey);
  int32_t ResizeTo(const Size& size, int32_t method, bool grey);
  int32_t ResizeToSize(const CImageObject& source, const Size& size, int32_t method, bool grey);
  // Fits the image into the box (method 0), centred on the fill colour,
  // with a one-pixel frame around it when frame is set.
  int32_t AddBorder(int32_t boxWidth, int32_t boxHeight, uint32_t fillColour, bool frame,
                    uint32_t frameColour);
  // Quarter turns clockwise: 0, 90, 180 or 270.
  int32_t Rotate90(int32_t angle);
  int32_t MakeRotated90Copy(CImageObject& target, int32_t angle) const;
  // Any angle, clockwise for positive radians, on the background colour;
  // fast takes the nearest pixel instead of interpolating.
  int32_t RotateAngle(double radians, uint32_t background, bool fast);
  // 0 nothing, 1 mirror left-right, 2 upside down.
  int32_t Flip(int32_t kind);
  // Levels 0 to 100; 24-bit images only. Rectangles: right and bottom outside.
  int32_t Sharpen(int32_t level);
  int32_t Blur(int32_t level);
  int32_t SharpenRect(int32_t level, const Rect& rect);
  int32_t BlurRect(int32_t level, const Rect& rect);
  // Text at (x, y) in a font of the face name with a cell height of
  // fontSize pixels; the thread's text transparency applies.
  int32_t DrawText(const std::string& text, const std::string& fontName, int32_t fontSize, int32_t x,
                   int32_t y, uint32_t colour);
  // Lays source over the image with its top-left corner at (x, y);
  // transparentColour and tolerance -1 for none.
  int32_t Overlay(const CImageObject& source, int32_t x, int32_t y, double opacity,
                  int32_t transparentColour, int32_t tolerance);
  // Blends source's RGBA pixels over this image by their alpha.
  int32_t AlphaBlend(const CImageObject& source);
  int32_t Fill(uint32_t colour);
  // Crops to the rectangle, its right and bottom inside.
  int32_t Crop(const Rect& rect);
  // Crops away a uniform border.
  int32_t AutoCrop();
  // Straightens a scanned page: finds the skew (degrees) and turns it back.
  int32_t Deskew(uint32_t background);
  int32_t FindSkewAngle(double& angle);
  // Colour adjustments of 24-bit images. Brightness and contrast in percent.
  using AdjustProgress = void (*)(uint32_t step, uint32_t steps, void* user);
  int32_t AdjustBrightnessContrast(double brightness, double contrast, uint32_t flags);
  int32_t AdjustSaturation(double factor);
  int32_t AdjustGamma(double gamma);
  int32_t StretchHistogram(double lowLimit, double highLimit);
  int32_t Adjust(bool autoLevels, int32_t sharpenBlurLevel, double brightness, double contrast,
                 double gamma, double saturation, AdjustProgress progress, void* user);

  // ---- services -----------------------------------------------------------
  static std::string GetImagingErrorText(uint32_t code);
  static uint32_t GetOneBitRowBytes(uint32_t width);
  static int32_t GetImageFileInfo(const std::string& path, Size& size, uint32_t& bitsPerPixel);
  // What Load(path) gives for the file's size, depth and file resolution.
  struct Dimension {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
  };
  // Measures the file as Load would take it, from its header where its
  // format has one, so that no pixels are decoded. Files measured by their
  // header answer whenever the header reads and describes a picture the
  // reader would take on (JPEG: whenever its header reads); damage behind
  // the header is not looked for. Photo CD and metafiles are loaded. False
  // when the file is no picture the image object reads.
  static bool MeasureFile(const std::string& path, Dimension& dimension);
  static int32_t GetEXIFTagList(const std::string& path, std::vector<std::string>& tags);
  static int32_t GetIPTCTagList(const std::string& path, std::vector<std::string>& tags);
  int32_t GetSaveFormatForDepth(int32_t code) const;

  int32_t SwapPaletteEntries(uint32_t a, uint32_t b);
  int32_t FindTransparentCandidate() const;
  int32_t GetHighestUsedIndex() const;
  int32_t GetRepresentativePalette(PaletteEntry* palette) const;

  // ---- bitmaps, device contexts, DIBs -------------------------------------
  // The pixels and palette as the kit's drawing and writing functions take them.
  pvl::imaging::ImageRows GetRows() const;
  int32_t CreateGDIPalette(pvl::imaging::GdiPalette& palette) const;
  int32_t ToBitmap(pvl::imaging::Bitmap& bitmap) const;
  int32_t LoadFromHBITMAP(const pvl::imaging::Bitmap* bitmap);
  int32_t GrabFromDC(const pvl::imaging::DeviceContext& dc, const Rect& rect);
  int32_t DrawOnDC(pvl::imaging::DeviceContext& dc, int32_t x, int32_t y, uint32_t flags) const;
  int32_t StretchDrawOnDC(pvl::imaging::DeviceContext& dc, const Rect& rect) const;
  // A packed device-independent bitmap (header, palette, bottom-up rows).
  int32_t CopyToDIB(std::vector<uint8_t>& dib) const;

  // ---- lossless JPEG --------------------------------------------------------
  static int32_t LosslessJPEGTransform(const std::string& source, const std::string& target,
                                       int32_t angle);
  static int32_t ApplyLosslessJPEGTransform(const std::string& source, const std::string& target,
                                            int32_t transform);
  static int32_t CanTransformJPEGLosslessly(const std::string& path, int32_t angle);
  static int32_t LosslessJPEGCrop(const std::string& source, const std::string& target,
                                  const Rect& rect);
  static int32_t IsJPEGCropAligned(const std::string& path, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom);
  static int32_t SetJPEGExifOrientation(const std::string& source, const std::string& target,
                                        int32_t orientation);

 protected:
  // Pixels in whichever buffer the ownership flag names.
  void AdoptGlobalBlock(pvl::imaging::GlobalBlock block, uint32_t width, uint32_t height,
                        uint32_t bitsPerPixel);
  int32_t ReadDensity(pvl::imaging::Source& source, int32_t code);
  int32_t ReadTIFFCompression(pvl::imaging::Source& source);
  int32_t ReadJPEGScaled(pvl::imaging::Source& source, pvl::imaging::GlobalBlock& pixels,
                         uint32_t& width, uint32_t& height);
  // What the reader of a format code gave, before the image takes it over.
  struct SourcePixels;
  SourcePixels ReadPixels(pvl::imaging::Source& source, int32_t code, int32_t tiffPage,
                          bool keepMetadata);
  void AdoptPixels(pvl::imaging::Source& source, int32_t code, SourcePixels& read);
  void ApplyTIFFAspectCorrection();
  // The height a page of unequal resolutions is stretched to on loading;
  // the height itself when it is left alone.
  static uint32_t AspectCorrectedHeight(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                        uint32_t xResolution, uint32_t yResolution);
  static bool MeasureByHeader(const std::string& path, const pvl::image::ImageFormat& format,
                              Dimension& dimension);
  // The resolution record a writer of the code stores.
  pvl::imaging::Density DensityFor(int32_t code) const;
  // The image's TIFF compression, or 1 where it does not suit the depth.
  int32_t TIFFCompressionForDepth(uint32_t bitsPerPixel) const;
  // The image's pixels, palette and writer settings for the writer of the
  // code at bitsPerPixel.
  pvl::image::PixelsToWrite PixelsForWriter(int32_t code, uint32_t bitsPerPixel) const;
  // Quality, flags, threshold, resolutions and TIFF compression, so that a
  // temporary copy is written as the image itself would be.
  void CopyWriterSettings(const CImageObject& source);

  uint32_t m_fileXResolution = 0;
  uint32_t m_fileYResolution = 0;
  int32_t m_fileResolutionUnit = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_bitsPerPixel = 0;
  uint32_t m_paletteSize = 0;
  pvl::imaging::Palette m_palette{};
  int32_t m_format = kNone;
  std::string m_fileName;
  int32_t m_tiffPage = 0;
  bool m_ownsGlobalBlock = true;  // which buffer holds the pixels
  std::unique_ptr<uint8_t[]> m_heapPixels;
  pvl::imaging::GlobalBlock m_globalPixels;
  int32_t m_oneBitThreshold = 128;
  int32_t m_jpegQuality = 75;
  bool m_progressiveJPEG = false;
  double m_xResolution = 300.0;
  double m_yResolution = 300.0;
  int32_t m_resolutionUnit = 1;
  int32_t m_tiffCompression = 1;
  bool m_bmpRLE = false;
  int32_t m_maxReadWidth = 0;
  int32_t m_maxReadHeight = 0;
  int32_t m_transparentIndex = -1;
  // Set only while LoadResizedJPEG reads.
  struct JpegReadResize {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t method = 0;
  };
  std::optional<JpegReadResize> m_jpegReadResize;
};
