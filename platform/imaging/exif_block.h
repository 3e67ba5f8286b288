// The EXIF block of a JPEG (APP1 "Exif") or the tags of a TIFF file: read
// into its directories, changed, and built again with fresh offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pvl::imaging {

struct ExifField {
  uint16_t tag = 0;
  uint16_t type = 0;  // TIFF field type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL ...
  uint32_t count = 0;
  std::vector<uint8_t> value;  // count values in the block's byte order
};

// Directories of an EXIF block, by the selectors the kit uses for them.
enum ExifDirectory : int32_t {
  kExifMain = 257,      // IFD0
  kExifSub = 258,       // EXIF sub-directory
  kExifGps = 260,
  kExifInterop = 264,
  kExifThumbnail = 272  // IFD1
};

class ExifBlock {
 public:
  // Parses a TIFF structure ("II*\0" or "MM\0*" onward). False when the
  // header or the first directory cannot be read; damaged later parts are
  // dropped.
  bool Parse(const uint8_t* tiff, size_t size);
  // Parses the payload of an APP1 marker ("Exif\0\0" and the TIFF data).
  bool ParseApp1(const uint8_t* payload, size_t size);
  // The APP1 payload: "Exif\0\0" and the TIFF data.
  std::vector<uint8_t> BuildApp1() const;

  std::vector<ExifField>& Directory(int32_t selector);
  const std::vector<ExifField>& Directory(int32_t selector) const;
  const std::vector<uint8_t>& Thumbnail() const { return thumbnail_; }
  void SetThumbnail(std::vector<uint8_t> jpeg) { thumbnail_ = std::move(jpeg); }
  bool BigEndian() const { return bigEndian_; }

  // Sets a SHORT field of a directory (replacing one with that tag).
  void SetShort(int32_t selector, uint16_t tag, uint16_t value);
  // A readable listing of a directory, one tag a line; empty when the
  // directory has no tags.
  std::string TagListText(int32_t selector) const;

 private:
  bool bigEndian_ = false;
  std::vector<ExifField> main_, sub_, gps_, interop_, thumb_;
  std::vector<uint8_t> thumbnail_;
};

// Lines "record:dataset=value" of the IPTC records in a JPEG's APP13
// (Photoshop 3.0) payload; empty when there are none.
std::string IptcTagListText(const uint8_t* payload, size_t size);

}  // namespace pvl::imaging
