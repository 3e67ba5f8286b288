// Inside the metadata library: what a handle holds, the registry that turns
// opaque handles back into objects, and the current session of a thread.
#pragma once

#include <exiv2/exiv2.hpp>

#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "platform/metadata/metadata_library.h"
#include "platform/metadata/session_image.h"

struct PVLExifData {
  Exiv2::ExifData data;
  // Keys the caller set through the accessors: a merge writes them as set,
  // where it would otherwise bring a value in line with the file.
  std::set<std::string> keysSet;
  // Set when the metadata read into this handle was dropped: a merge then
  // replaces everything the target file carries, not only the EXIF block.
  bool replaceAll = false;
};

struct PVLIptcData {
  Exiv2::IptcData data;
  bool replaceAll = false;
};

struct PVLMetaSession {
  std::vector<std::weak_ptr<PVLExifData>> exifRead;
  std::vector<std::weak_ptr<PVLIptcData>> iptcRead;
  // The image loaded or pasted, for a save or a copy.
  std::optional<pvl::metadata::RgbaImage> image;
};

namespace pvl::metadata {

// Sets up exiv2 once (XMP toolkit, no warnings on standard error).
void InitExiv2();

// Handles are registered objects; a handle that was never made or was
// already destroyed resolves to nullptr instead of touching freed memory.
std::shared_ptr<PVLMetaSession> ResolveSession(HPVLSESSION handle);
std::shared_ptr<PVLExifData> ResolveExif(HPVLEXIF handle);
std::shared_ptr<PVLIptcData> ResolveIptc(HPVLIPTC handle);
HPVLEXIF RegisterExif(std::shared_ptr<PVLExifData> data);
HPVLIPTC RegisterIptc(std::shared_ptr<PVLIptcData> data);

// The calling thread's current session, or nullptr.
std::shared_ptr<PVLMetaSession> CurrentSession();

// Opens a file for exiv2 as a plain local file (never as a URL) and reads its
// metadata. Throws what exiv2 throws.
Exiv2::Image::AutoPtr OpenImageFile(const std::string& path);

// Whether the file is, by our guess and exiv2's alike, of a format that
// holds no metadata we read (BMP, GIF, TGA): it reads as holding none,
// without exiv2 parsing it.
bool IsImageWithoutMetadata(const std::string& path);

}  // namespace pvl::metadata
