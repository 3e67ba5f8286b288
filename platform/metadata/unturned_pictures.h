// What a turned file's metadata must not carry over from its source: the
// data that shows the picture as it was, unturned, beside the turned one.
#pragma once

#include <exiv2/exiv2.hpp>

#include <set>
#include <string>

namespace pvl::metadata {

// Removes from the EXIF (and, where given, XMP) block the source's layer
// data (tag 37724), its sub-images (SubIFDs), the thumbnails among its
// Photoshop resources and its XMP thumbnails; adds to leftOut a short name
// of each kind that was there. The rest stays as it is: a Photoshop
// resource block that cannot be read through is kept whole.
void DropUnturnedPictures(Exiv2::ExifData& exif, Exiv2::XmpData* xmp, std::set<std::string>& leftOut);

// The Photoshop resource block without its thumbnail resources; the block
// itself where it holds none or cannot be read through.
std::string WithoutThumbnailResources(const std::string& block);

}  // namespace pvl::metadata
