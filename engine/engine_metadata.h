// The image metadata library as the engine uses it: sessions, the EXIF and
// IPTC handles read from a file, the strict image test, dropping and merging
// metadata. Handles are 0 when absent; every function accepts 0.
#pragma once

#include <cstdint>
#include <string>

namespace pvl::engine {

intptr_t NewSession();
// Destroys the session and sets it to 0.
void DestroySession(intptr_t& session);
// 1 when the file's metadata was read into the handles (either may stay 0).
int GetImageFileMetadata(const std::string& path, bool favorPhotoshop, intptr_t& exif, intptr_t& iptc);
// A session opened for this one read and closed again; the handles replace
// (and free) the ones given.
void ReadFileMetadata(const std::string& path, bool favorPhotoshop, intptr_t& exif, intptr_t& iptc,
                      int& readResult);
void DestroyExif(intptr_t& exif);
void DestroyIptc(intptr_t& iptc);
bool IsSupportedImageFile(const std::string& path);
void RemoveMetadata(intptr_t session);
bool MergeMetadata(const std::string& from, const std::string& to, intptr_t exif, intptr_t iptc);
// The IPTC data as "name|value" entries joined by "|§|", in UTF-8.
bool IptcAsText(intptr_t iptc, std::string& text);

}  // namespace pvl::engine
