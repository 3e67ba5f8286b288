// JPEG reading and writing on libjpeg(-turbo), with the APP markers and
// comment texts the kit carries from a read to the next write on a thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"
#include "platform/imaging/kit_state.h"
#include "platform/imaging/kit_types.h"

// Reads the frame header only. bitsPerPixel is 8 for one-component files,
// 32 for four-component (CMYK/YCCK) files, else 24. density gets the JFIF
// density and JFIF unit (0 none, 1 per inch, 2 per cm), 0/0/0 without JFIF.
bool IS40_GetJPGDims(pvl::imaging::Source& source, uint32_t& width, uint32_t& height,
                     uint32_t& bitsPerPixel, pvl::imaging::Density* density);

// The MCU size of the file in pixels; false when the header cannot be read.
bool IS40_GetJPGMCUSize(pvl::imaging::Source& source, uint32_t& mcuWidth, uint32_t& mcuHeight);

// The next reads on this thread decode at num/denom (1/1, 1/2, 1/4, 1/8).
void IS40_SetJPGDCTScaleFactors(int32_t num, int32_t denom);

// Decodes the whole image at bitsPerPixel: 24 (RGB), 32 (RGBA, alpha 255),
// 8 (grey) or 1 (grey thresholded). CMYK and YCCK files come out as RGB.
// A truncated or damaged file gives null and last error 9.
pvl::imaging::GlobalBlock IS40_ReadJPG(pvl::imaging::Source& source, uint32_t& width,
                                       uint32_t& height, uint32_t bitsPerPixel);

// Decodes the image as IS40_ReadJPG does at 24 bits, handing the rows
// straight to a resample to targetWidth x targetHeight with the method
// given (ResampleChannels), so the full-size image is never held; the
// pixels are exactly those of the whole read followed by that resample.
// width and height get the target size; failures as IS40_ReadJPG.
pvl::imaging::GlobalBlock IS40_ReadJPGResized(pvl::imaging::Source& source, uint32_t targetWidth,
                                              uint32_t targetHeight, int32_t method, uint32_t& width,
                                              uint32_t& height);

namespace pvl::imaging {
// Whether the coefficients of the JPEG in these bytes may be held whole, as
// a lossless transform holds them: 0 when they may, 1 (out of memory)
// past the kit's size limits, 9 for a file whose data is too short for the
// size its header claims or whose header cannot be read.
int32_t CheckJpegTransformLimits(const uint8_t* data, size_t size);

// The file's APPn and COM markers, leaving the thread's markers alone.
bool ReadJpegMarkers(Source& source, std::vector<JpegMarker>& markers);
}  // namespace pvl::imaging

// Stores the file's APPn and COM markers as this thread's input markers.
bool IS40_ReadJPGMarkers(pvl::imaging::Source& source);
const std::vector<pvl::imaging::JpegMarker>& IS40_GetJPGInputMarkers();
void IS40_ClearJPGOutputMarkers();
void IS40_ClearJPGOutputText();
void IS40_SetJPGOutputMarkers(std::vector<pvl::imaging::JpegMarker> markers);
void IS40_AddJPGOutputText(const std::string& text);
// Makes the input markers the ones the next JPEG write adds.
void IS40_CopyJPGInputMetadataToOutputMetadata();

// Encodes rows of 24-bit RGB, 32-bit RGBA (alpha dropped) or 8-bit grey.
// jfif.unit is the JFIF unit (0, 1 or 2); densities are stored truncated.
// The thread's output markers (but a JFIF APP0 or Adobe APP14, which the
// encoder writes itself when due) and output texts are added.
int32_t IS40_WriteJPG(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, size_t rowBytes, int32_t quality,
                      const pvl::imaging::Density& jfif, bool progressive);

// Copies the compressed data of source to dest with the thread's output
// markers in place of the file's own APPn/COM markers; no recompression.
int32_t IS40_CopyJPGWithNewMarkers(pvl::imaging::Source& source, pvl::imaging::Dest& dest,
                                   uint32_t options);
