// The last look at a turned file before it replaces anything: the file
// reads whole, every page, frame and chunk of it, as many pictures as the
// source held. Cheap: directories, block chains and chunk frames are walked,
// pixels are not decoded again.
#pragma once

#include <cstdint>
#include <string_view>

namespace pvl::metadata {

// Whether `file`, written in the library format `libraryFormat`, reads
// whole with `pictures` pages (TIFF) or frames (GIF). Formats without a
// structure worth walking here (JPEG, whose scan the lossless transform
// wrote, and the single-picture raster formats) pass.
// Where the TIFF it was made from is given as `source`, the EXIF and GPS
// directories are held to that only where every one of the source's
// reads: damage the source held is not the new file's to judge.
bool TurnedFileReadsWhole(std::string_view file, int32_t libraryFormat, uint32_t pictures,
                          std::string_view source = {});

}  // namespace pvl::metadata
