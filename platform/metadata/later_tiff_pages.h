// A metadata write into a TIFF of several pages. exiv2 writes the first
// page's metadata and copies the later pages' entries as they stand: when
// the file grows it writes the file anew, and a later page's EXIF and GPS
// pointers go on naming offsets of the old file, where those directories no
// longer are.
#pragma once

#include <string>

namespace pvl::metadata {

// Gives each page after the first of `written`, exiv2's result for the
// file `before`, the EXIF and GPS directories (with the interoperability
// directory within an EXIF one) that the same page of `before` points to,
// wherever its own pointers no longer lead to them; a pointer whose
// directory cannot be read in `before` either is left out. Pages whose
// directories are still where they point, and files of one page, stay
// byte for byte. False when the file cannot hold them.
bool KeepLaterPageDirectories(std::string& written, const std::string& before);

}  // namespace pvl::metadata
