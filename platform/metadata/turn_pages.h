// Turning files that hold more than one picture: every page of a TIFF and
// every frame of a GIF is turned, so that a turned file holds all that its
// source held.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/kit_io.h"
#include "platform/imaging/kit_types.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/session_image.h"

namespace pvl::metadata {

// The pictures a file of the library format holds: its TIFF pages or GIF
// frames, 1 for any other format or a file whose pictures cannot be
// counted, 0 for a GIF of several frames that is damaged (it cannot be
// turned whole).
uint32_t PictureCountOf(std::string_view file, int32_t libraryFormat);

// A GIF with every frame turned (PVL_TURN_..., PVL_FLIP_...)
// on its colour indices; nullopt when it cannot be written.
std::optional<std::string> TurnGifFrames(std::string_view file, int32_t operation);

// The steps a page takes in a turn by the operation: the operation itself,
// or for PVL_UPRIGHT_EACH_PAGE those of the page's own orientation.
PVLUprightSteps StepsOfPage(int32_t operation, uint16_t orientation);

// The picture with the steps applied, and its resolution with it.
std::optional<RgbaImage> TurnBySteps(RgbaImage image, PVLUprightSteps steps, pvl::imaging::Density& density);

// Adds the source TIFF's pages from the second on, each turned, after the
// pages of the TIFF in `file`; the walk goes from page to page once. False
// when a page could not be read or written (`file` is then no whole file).
bool AppendTurnedTiffPages(std::string& file, std::string_view source, uint32_t pages, int32_t operation);

// Whether the source is a TIFF of several pages one of which carries an
// orientation that turns or flips it.
bool TiffPagesOutOfUpright(pvl::imaging::Source& source);

// Removes what the EXIF block of a TIFF of several pages says about the
// pages after the first: carried into a turned file they would bring back
// the pages unturned.
void DropLaterPages(Exiv2::ExifData& exif);

}  // namespace pvl::metadata
