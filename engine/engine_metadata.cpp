#include "engine/engine_metadata.h"

namespace pvl::engine {

intptr_t NewSession() { return 0; }

void DestroySession(intptr_t& session) { session = 0; }

int GetImageFileMetadata(const std::string&, bool, intptr_t& exif, intptr_t& iptc) {
  exif = 0;
  iptc = 0;
  return 0;
}

void ReadFileMetadata(const std::string& path, bool favorPhotoshop, intptr_t& exif, intptr_t& iptc,
                      int& readResult) {
  DestroyExif(exif);
  DestroyIptc(iptc);
  intptr_t session = NewSession();
  if (session == 0) return;
  readResult = GetImageFileMetadata(path, favorPhotoshop, exif, iptc);
  DestroySession(session);
}

void DestroyExif(intptr_t& exif) { exif = 0; }

void DestroyIptc(intptr_t& iptc) { iptc = 0; }

bool IsSupportedImageFile(const std::string&) { return false; }

void RemoveMetadata(intptr_t) {}

bool MergeMetadata(const std::string&, const std::string&, intptr_t, intptr_t) { return false; }

bool IptcAsText(intptr_t, std::string&) { return false; }

}  // namespace pvl::engine
