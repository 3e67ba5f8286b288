// A reader for any raster format the kit knows, at 24-bit RGB or 32-bit RGBA.
#pragma once

#include <cstdint>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_memory.h"

// Guesses the format from the content and decodes page 0 (or tiffPage of a
// TIFF). rgba: 32-bit RGBA (alpha from the file, else 255); otherwise 24-bit.
pvl::imaging::GlobalBlock IS40_ReadImage(pvl::imaging::Source& source, uint32_t& width,
                                         uint32_t& height, bool rgba, int32_t tiffPage = 0);
