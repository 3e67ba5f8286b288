// The tags a turned TIFF keeps: on each page, those of the source's page
// that still describe it once turned.
#pragma once

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace pvl::metadata {

// Carries onto each page of `turned` (the pages of `source` in their order,
// each turned by the operation, PVL_UPRIGHT_EACH_PAGE by its own
// orientation, and written with the turn's own storage tags) the source
// page's tags that still describe it, with their values as stored: the
// resolution (exchanged by a quarter turn), the colour description where
// the written samples still follow it, the page's names, number and
// descriptions, and on the pages after the first (the first has had its
// metadata carried by the metadata writer) its XMP, IPTC, Photoshop, EXIF
// and GPS blocks. What shows the page unturned is left out and named in
// leftOut. A page whose directory cannot be read through is left as it is.
// False when the file cannot hold them; the turn then fails.
bool CarryTiffPageTags(std::string& turned, const std::string& source, int32_t operation,
                       std::set<std::string>& leftOut);

// Removes a TIFF page's position on the surface it is printed on from the
// first page's EXIF block, and names it in leftOut: it places the page
// unturned.
void DropPagePosition(Exiv2::ExifData& exif, std::set<std::string>& leftOut);

}  // namespace pvl::metadata
