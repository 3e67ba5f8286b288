// What a turned PNG keeps of its source's chunks. The turn decodes the
// picture and writes it again; the chunks beside the pixels (colour
// profile, gamma, chromaticities, density, texts ...) are then carried over
// from the source as stored, a compressed one never inflated, where they
// still describe the turned picture.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/metadata/metadata_library.h"

namespace pvl::metadata {

// The turned picture `turned`, as our writer makes it (header, time, image
// data; RGB or RGBA at 8 bits a sample), with the source's ancillary chunks
// placed before or after the image data as the source has them. Each
// keeps its bytes but: the density (pHYs) and physical scale (sCAL)
// exchange their axes on a quarter turn; significant bits (sBIT) and
// background (bKGD) are written again for the turned file's samples. The
// EXIF, in eXIf or a text, is left to the metadata work, as in other files.
// Left out: the time (the turned file's own stands), transparency and
// histogram, which the turned pixels and the lost palette make void,
// chunks with a damaged check sum, and, named in leftOut, what places or
// shows the picture unturned: the offset on a page (oFFs) on a quarter
// turn, a stereo pair's layout (sTER) but on vertical flips, animation
// frames, and unknown chunks the format marks as not safe to copy once the
// image data changed.
// nullopt when either is no PNG whose chunks can be listed.
std::optional<std::string> WithSourcePngChunks(std::string_view source, std::string_view turned,
                                               PVLUprightSteps steps, std::set<std::string>& leftOut);

}  // namespace pvl::metadata
