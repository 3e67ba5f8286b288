/*
 * Removes from a source's metadata the data that shows the picture as it was, unturned: EXIF
 * entries in the SubImage and SubThumb groups, the Image group's SubIFDs and layer-data tags, the
 * thumbnails inside the Photoshop resource block, and XMP keys under Xmp.xmp.Thumbnails.
 * DropUnturnedPictures handles each kind in turn and adds a short name for it to leftOut. The
 * Photoshop block is passed through WithoutThumbnailResources, which falls back to the block as it
 * was when StripThumbnails cannot read it to its end.
 */
#include "platform/metadata/unturned_pictures.h"

#include <cstdint>
#include <optional>

namespace pvl::metadata {
namespace {

// exiv2 knows the layer data's tag by its number only.
constexpr uint16_t kImageSourceData = 37724;
constexpr uint16_t kSubIfds = 330;

// Reads size bytes (at most 4) from at, most significant first; bytes 00 00 01 02 give 258. The
// caller keeps at + size within bytes.
uint32_t BigEndian(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Photoshop's thumbnail resources (of version 4 and of 5 on).
bool IsThumbnailResource(uint32_t id) { return id == 1033 || id == 1036; }

// The block with the thumbnails left out, or nullopt when it cannot be read
// through to its end: signature, 16-bit id, name (a Pascal string padded to
// an even size), 32-bit size and the data, padded to an even size.
std::optional<std::string> StripThumbnails(const std::string& block) {
  std::string kept;
  kept.reserve(block.size());
  size_t at = 0;
  while (at < block.size()) {
    // Seven bytes cover the 4-byte signature, the 2-byte id and the name's length byte; fewer
    // means a resource that is cut off.
    if (block.size() - at < 7) return std::nullopt;
    // The length byte plus the name, rounded up to an even size: length 0 gives (1+0+1)&~1 = 2,
    // length 3 gives (1+3+1)&~1 = 4.
    const size_t nameSize = (1 + static_cast<size_t>(static_cast<uint8_t>(block[at + 6])) + 1) & ~size_t{1};
    const size_t sizeAt = at + 6 + nameSize;
    if (sizeAt + 4 > block.size()) return std::nullopt;
    const size_t dataSize = BigEndian(block, sizeAt, 4);
    const size_t end = sizeAt + 4 + ((dataSize + 1) & ~size_t{1});
    // A resource whose padded end runs past the block is refused. The one exception is the single
    // pad byte after odd-sized data in the last resource, which the min on the next line leaves
    // out: for a 20-byte block with data at 15 and dataSize 5, end is 21 and is accepted.
    if (dataSize > block.size() || end > block.size() + (dataSize & 1)) return std::nullopt;
    // The id sits after the 4-byte signature; only resources that are not thumbnails are copied,
    // padding included.
    if (!IsThumbnailResource(BigEndian(block, at + 4, 2))) kept.append(block, at, std::min(end, block.size()) - at);
    at = end;
  }
  return kept;
}

}  // namespace

std::string WithoutThumbnailResources(const std::string& block) {
  auto kept = StripThumbnails(block);
  return kept ? std::move(*kept) : block;
}

void DropUnturnedPictures(Exiv2::ExifData& exif, Exiv2::XmpData* xmp, std::set<std::string>& leftOut) {
  for (auto it = exif.begin(); it != exif.end();) {
    const std::string group = it->groupName();
    // Sub-images are every entry of a group whose name begins SubImage or SubThumb, together with
    // the Image group's SubIFDs tag that points to them.
    const bool subImage = group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 ||
                          (group == "Image" && it->tag() == kSubIfds);
    const bool layers = group == "Image" && it->tag() == kImageSourceData;
    if (!subImage && !layers) {
      ++it;
      continue;
    }
    leftOut.insert(layers ? "layer data (tag 37724)" : "sub-images (SubIFDs)");
    // erase answers the next entry, so the loop does not advance here.
    it = exif.erase(it);
  }
  auto resources = exif.findKey(Exiv2::ExifKey("Exif.Image.ImageResources"));
  if (resources != exif.end()) {
    Exiv2::DataBuf raw(resources->size());
    resources->copy(raw.pData_, Exiv2::invalidByteOrder);
    const std::string block(reinterpret_cast<const char*>(raw.pData_), static_cast<size_t>(raw.size_));
    const std::string kept = WithoutThumbnailResources(block);
    // An unchanged size means no thumbnail was found or the block could not be read through;
    // either way the entry stays as it is.
    if (kept.size() != block.size()) {
      leftOut.insert("Photoshop thumbnail resources");
      // A block holding only thumbnails leaves nothing, so the tag goes rather than staying empty.
      if (kept.empty()) {
        exif.erase(resources);
      } else {
        // The rewritten value keeps the unsignedByte type when the entry had it; any other type
        // becomes undefined.
        Exiv2::DataValue value(reinterpret_cast<const Exiv2::byte*>(kept.data()), static_cast<long>(kept.size()),
                               Exiv2::invalidByteOrder,
                               resources->typeId() == Exiv2::unsignedByte ? Exiv2::unsignedByte : Exiv2::undefined);
        resources->setValue(&value);
      }
    }
  }
  if (!xmp) return;
  for (auto it = xmp->begin(); it != xmp->end();) {
    // A prefix match takes the thumbnails array and every item beneath it.
    if (it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0) {
      leftOut.insert("XMP thumbnails");
      it = xmp->erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace pvl::metadata
