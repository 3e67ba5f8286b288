// The image metadata library as the engine uses it: sessions, the EXIF and
// IPTC handles read from a file, the strict image test, dropping and merging
// metadata, and the IPTC data as UTF-8 text. Absent handles are null; every
// function accepts them.
#pragma once

#include <string>

#include "platform/metadata/metadata_library.h"

namespace pvl::engine {

// Frees a handle and sets it to null.
void DestroyExif(HPVLEXIF& exif);
void DestroyIptc(HPVLIPTC& iptc);

// One session of the metadata library and the EXIF and IPTC handles that
// belong to it, freed together - the handles first - by Close() or when the
// owner goes, on every way out. The handles may be held without a session
// (read under a session of their own, or made fresh).
class MetadataSession {
 public:
  MetadataSession() = default;
  ~MetadataSession() { Close(); }
  MetadataSession(const MetadataSession&) = delete;
  MetadataSession& operator=(const MetadataSession&) = delete;

  // Starts a session in place of an open one; the handles stay. False when
  // none can be made.
  bool Open();
  // Frees the handles, then the session.
  void Close();
  void FreeHandles();
  // Frees the handles held and takes those of other in their place; other
  // holds none afterwards. The sessions stay where they are.
  void TakeHandles(MetadataSession& other);
  bool IsOpen() const { return session_ != nullptr; }
  HPVLSESSION Get() const { return session_; }
  HPVLEXIF& Exif() { return exif_; }
  HPVLIPTC& Iptc() { return iptc_; }
  HPVLEXIF Exif() const { return exif_; }
  HPVLIPTC Iptc() const { return iptc_; }
  // Reads the file's metadata into the handles, freeing the ones they held;
  // 1 when read.
  int Read(const std::string& path, bool favorPhotoshop);

 private:
  HPVLSESSION session_ = nullptr;
  HPVLEXIF exif_ = nullptr;
  HPVLIPTC iptc_ = nullptr;
};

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
