// The image metadata library as the engine uses it: sessions, the EXIF and
// IPTC handles read from a file, the strict image test, dropping and merging
// metadata, and the IPTC data as UTF-8 text. Absent handles are null; every
// function accepts them.
#pragma once

#include <string>

#include "platform/metadata/metadata_library.h"

namespace pvl::engine {

// Frees a handle or session and sets it to null.
void DestroySession(HPVLSESSION& session);
void DestroyExif(HPVLEXIF& exif);
void DestroyIptc(HPVLIPTC& iptc);

// Reads the file's metadata into the handles, freeing the ones they held;
// 1 when read.
int GetImageFileMetadata(const std::string& path, bool favorPhotoshop, HPVLEXIF& exif, HPVLIPTC& iptc);
// The same under a session of its own, opened and closed around the read.
void ReadFileMetadata(const std::string& path, bool favorPhotoshop, HPVLEXIF& exif, HPVLIPTC& iptc,
                      int& readResult);

// The data as "name|value" entries joined by "|§|", in UTF-8.
bool ExifAsText(HPVLEXIF exif, std::string& text);
bool IptcAsText(HPVLIPTC iptc, std::string& text);

}  // namespace pvl::engine
