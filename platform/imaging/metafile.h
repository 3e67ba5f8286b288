// Windows metafiles: rendering WMF (libwmf) and EMF (libemf2svg + librsvg)
// at their natural size for a 96-dpi screen, and writing a 24-bit image as
// a metafile whose single picture record holds the bitmap.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"

// Renders the metafile at path to 24-bit RGB on the background colour
// (0x00BBGGRR). flags: 0 natural size.
pvl::imaging::GlobalBlock IS40_ReadMetafile(const std::string& path, uint32_t& width,
                                            uint32_t& height, uint32_t flags,
                                            uint32_t background);

// The natural size of a metafile in pixels at 96 dpi; false when it cannot
// be read.
bool IS40_GetMetafileDims(const std::string& path, uint32_t& width, uint32_t& height);

// Why the metafile at path cannot be drawn here: the drawing library its
// kind needs that is missing, and the package to install; empty when its
// libraries are there.
std::string IS40_MetafileLibraryProblem(const std::string& path);

// kind 0: Windows metafile (placeable, StretchDIB record); kind 1: enhanced
// metafile (EMR_STRETCHDIBITS record). The bitmap is stored at 96 dpi.
int32_t IS40_WriteRGBToMetafile(pvl::imaging::Dest& dest, const uint8_t* pixels, uint32_t width,
                                uint32_t height, size_t rowBytes, int32_t kind);
