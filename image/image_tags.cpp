// EXIF and IPTC tag lists of a file.
#include <cstring>

#include "image/image_object.h"
#include "platform/imaging/byte_reader.h"
#include "platform/imaging/exif_block.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/kit_error.h"

using namespace pvl::imaging;

namespace {

// The EXIF of a JPEG (its APP1) or of a TIFF (the file itself).
bool ReadExif(Source& source, ExifBlock& exif) {
  uint8_t head[4] = {};
  // Reads from the file's start. II or MM mark a TIFF, whose whole content is parsed as EXIF, read
  // up to 256 << 20 = 268435456 bytes.
  if (!source.Seek(0, 0) || source.Read(head, 4) != 4) return false;
  if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) {
    ByteBuffer bytes;
    return SlurpSource(source, bytes, size_t{256} << 20) && exif.Parse(bytes.data(), bytes.size());
  }
  source.Seek(0, 0);
  std::vector<JpegMarker> markers;
  if (!ReadJpegMarkers(source, markers)) return false;
  // The first APP1 segment that parses as EXIF is used.
  for (const JpegMarker& m : markers)
    if (m.code == 0xE1 && exif.ParseApp1(m.data.data(), m.data.size())) return true;
  return false;
}

}  // namespace

// Appends one text per non-empty EXIF directory, in the listed order, without clearing tags.
// Returns 1 if anything was added and 0 otherwise, including when the file can't be opened.
int32_t CImageObject::GetEXIFTagList(const std::string& path, std::vector<std::string>& tags) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return 0;
  ExifBlock exif;
  bool found = ReadExif(*source, exif);
  IS40_CloseSource(source);
  if (!found) return 0;
  int32_t added = 0;
  for (int32_t selector : {kExifMain, kExifSub, kExifGps, kExifInterop, kExifThumbnail}) {
    std::string text = exif.TagListText(selector);
    if (text.empty()) continue;
    tags.push_back(std::move(text));
    added = 1;
  }
  return added;
}

int32_t CImageObject::GetIPTCTagList(const std::string& path, std::vector<std::string>& tags) {
  SourcePtr source = IS40_OpenFileSource(path);
  if (!source) return 0;
  std::string text;
  std::vector<JpegMarker> markers;
  // The texts of all APP13 segments are joined into one entry; a file whose markers can't be read
  // adds nothing.
  if (ReadJpegMarkers(*source, markers)) {
    for (const JpegMarker& m : markers)
      if (m.code == 0xED) text += IptcTagListText(m.data.data(), m.data.size());
  }
  IS40_CloseSource(source);
  if (text.empty()) return 0;
  tags.push_back(std::move(text));
  return 1;
}
