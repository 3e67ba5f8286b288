// exiv2 writes a PNG's metadata as chunks of its own right after the
// header and, doing so, drops chunks it did not write: every text named as
// a description (the first of them comes back as one text, without its
// language), and a colour profile named "icc..." (the profile it read is
// written again, beside any other it kept). It reads the EXIF of an eXIf
// chunk but writes its EXIF as a text, leaving the eXIf chunk as it was
// beside it. Its EXIF, IPTC and XMP are all it should change.
#pragma once

#include <exiv2/exiv2.hpp>

#include <string>
#include <string_view>

namespace pvl::metadata {

// The PNG exiv2 wrote (`written`) from the bytes it was given (`given`, as
// stored: chunks it was not shown for their cost come back too), holding
// `exif`: every chunk of `given` as it was, but its EXIF, IPTC and XMP
// texts, which are exiv2's as it wrote them, in the place of the first of
// them (after the header when there was none), and its eXIf chunk, which
// holds `exif` in its own byte order (or goes, when `exif` is empty; the
// EXIF text exiv2 wrote for it goes). With commentCleared the description
// texts, whose text is the comment, are left out. `written` itself when
// either is no PNG whose chunks can be listed. Throws what exiv2 throws.
std::string WithPngChunksKept(std::string_view given, std::string written, bool commentCleared,
                              const Exiv2::ExifData& exif);

}  // namespace pvl::metadata
