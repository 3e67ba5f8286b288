// Turning and flipping image files. JPEG files are transformed on their
// compressed data, so no quality is lost; GIF frames are turned on their
// colour indices, so no colour is lost either; other formats are decoded,
// turned and written again in their own format, every page of a TIFF with
// them. Either way the file keeps its
// metadata, with the orientation tag set to normal (the pixels now hold the
// turned picture) and the EXIF pixel size set to the turned image's.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/imaging/byte_buffer.h"
#include "platform/imaging/jpeg_transform.h"
#include "platform/imaging/tiff_codec.h"
#include "platform/metadata/metadata_state.h"
#include "platform/metadata/metadata_text.h"
#include "platform/metadata/metadata_write.h"
#include "platform/metadata/png_turn_chunks.h"
#include "platform/metadata/session_image.h"
#include "platform/metadata/turn_pages.h"
#include "platform/metadata/turned_file_check.h"
#include "platform/metadata/turned_tiff_tags.h"
#include "platform/metadata/unturned_pictures.h"
#include "platform/win/debug_output.h"
#include "platform/win/file.h"
#include "platform/win/file_ops.h"

namespace pvl::metadata {
namespace {

int32_t JpegTransformOf(int32_t operation) {
  switch (operation) {
    case PVL_TURN_CLOCKWISE: return pvl::imaging::kJpegRotate90;
    case PVL_TURN_COUNTERCLOCKWISE: return pvl::imaging::kJpegRotate270;
    case PVL_FLIP_VERTICAL: return pvl::imaging::kJpegFlipVertical;
    default: return pvl::imaging::kJpegFlipHorizontal;
  }
}

// An EXIF thumbnail shows the picture the way the file does; turned with it,
// losslessly like the picture.
void TurnThumbnail(Exiv2::ExifData& exif, PVLUprightSteps steps) {
  Exiv2::ExifThumb thumb(exif);
  if (std::string(thumb.mimeType()) != "image/jpeg") return;
  Exiv2::DataBuf data = thumb.copy();
  if (data.size_ <= 0) return;
  std::vector<uint8_t> turned(data.pData_, data.pData_ + data.size_);
  for (const int32_t step : {steps.first, steps.then}) {
    if (step == -1) continue;
    std::vector<uint8_t> next;
    if (pvl::imaging::TransformJpegBytes(turned.data(), turned.size(), JpegTransformOf(step), next) != 0 ||
        next.empty())
      return;
    turned = std::move(next);
  }
  thumb.setJpegThumbnail(turned.data(), static_cast<long>(turned.size()));
}

void AdjustForTurn(Exiv2::Image& image, PVLUprightSteps steps) {
  Exiv2::ExifData& exif = image.exifData();
  TurnThumbnail(exif, steps);
  auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
  if (orientation != exif.end()) orientation->setValue("1");
  Exiv2::XmpData& xmp = image.xmpData();
  auto xmpOrientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
  if (xmpOrientation != xmp.end()) xmpOrientation->setValue("1");
  SetPixelSize(image, {});
}

// The turned file's metadata: the source's, adjusted for the turn (the
// steps the first picture took). JPEG transforms carry the markers
// themselves; other files get the source's blocks copied in, without what
// shows the picture unturned (named in leftOut). Returns the final bytes.
// Throws.
std::string CarryMetadata(const std::string& sourceBytes, const std::string& turned, bool jpeg, PVLUprightSteps steps,
                          bool severalPages, std::set<std::string>& leftOut) {
  Exiv2::Image::AutoPtr target = OpenImageBytes(turned);
  if (!jpeg) {
    Exiv2::Image::AutoPtr source = OpenImageBytes(sourceBytes);
    Exiv2::ExifData exif = source->exifData();
    // A TIFF writer made its own storage tags; other files take none.
    if (target->mimeType() != "image/tiff") DropImageStructure(exif);
    else DropPagePosition(exif, leftOut);
    // The later pages are turned and added once the metadata is in place.
    if (severalPages) DropLaterPages(exif);
    Exiv2::XmpData xmp = source->xmpData();
    DropUnturnedPictures(exif, &xmp, leftOut);
    target->setExifData(exif);
    target->setIptcData(source->iptcData());
    target->setXmpData(xmp);
    if (!source->comment().empty()) target->setComment(source->comment());
  }
  AdjustForTurn(*target, steps);
  target->writeMetadata();
  return WrittenImageBytes(*target, turned, false);
}

// Where the first scan of well-formed JPEG bytes starts: the offset of its
// SOS marker, found by stepping from segment to segment. 0 when the bytes
// hold anything else before it (fill bytes, markers without a length), where
// a reader might step differently.
size_t FirstScanOffset(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  for (size_t at = 2; at + 4 <= size;) {
    if (data[at] != 0xFF) return 0;
    const uint8_t marker = data[at + 1];
    if (marker == 0xDA) return at;
    if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) return 0;
    const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
    if (length < 2) return 0;
    at += 2 + length;
  }
  return 0;
}

// A turned image in memory. A turned JPEG's entropy-coded data stays in the
// transform's buffer, as large as the file and never touched by the metadata
// work: exiv2 reads and rewrites only the markers before the first scan and
// copies everything from there on as it is. So exiv2 gets `head`, the bytes
// up to the first scan and a few past its start (as much as it looks ahead
// while stepping over markers), and the file is head without those last
// `overlap` bytes, followed by the buffer from the first scan on.
struct TurnedImage {
  std::string head;
  pvl::imaging::JpegBuffer jpeg;
  size_t scanAt = 0;
  size_t overlap = 0;
  // A TIFF: head holds the first page, turned; the others are turned from
  // the source's bytes and added after the metadata work, which would not
  // keep them all, and then each page takes the source page's tags.
  bool tiff = false;
  std::string pagesFrom;
  uint32_t pages = 1;
  int32_t operation = 0;
  // The file's format, and the pictures (pages, frames) the source holds:
  // the turned file must read with as many.
  int32_t format = 0;
  uint32_t pictures = 1;
  // What the metadata left out because it shows the picture unturned.
  std::set<std::string> leftOut;

  // Whether metadata work on head gave back the bytes past the first scan's
  // start unchanged at its end, as exiv2 does.
  bool KeepsScan(const std::string& bytes) const {
    return bytes.size() >= overlap &&
           std::memcmp(bytes.data() + bytes.size() - overlap, jpeg.data() + scanAt, overlap) == 0;
  }
  // Makes head the whole file.
  void Join() {
    head.resize(head.size() - overlap);
    head.append(reinterpret_cast<const char*>(jpeg.data()) + scanAt, jpeg.size() - scanAt);
    scanAt = jpeg.size();
    overlap = 0;
  }

  void Write(const std::string& path, std::string& error, int& result) const {
    const std::string_view rest(reinterpret_cast<const char*>(jpeg.data()) + scanAt,
                                jpeg.empty() ? 0 : jpeg.size() - scanAt);
    result = pvl::win::ReplaceFilePieces(path, {std::string_view(head).substr(0, head.size() - overlap), rest}, error);
  }
};

// Runs a metadata step (head in, new head out; it throws on failure) and
// gives its result. Where the step fails on head alone or does not give the
// scan's start back unchanged, it runs again on the whole file, whatever that
// costs: the bytes written must be those the whole file gives.
template <typename Step>
std::string RunOnHead(TurnedImage& turned, Step&& step) {
  if (turned.overlap != 0) {
    try {
      std::string out = step(turned.head);
      if (turned.KeepsScan(out)) return out;
    } catch (...) {
    }
    turned.Join();
  }
  return step(turned.head);
}

// Bytes past the first scan's marker that exiv2 may read while stepping over
// the markers before it (a marker, a length and a 34-byte signature), with room.
constexpr size_t kScanLookahead = 256;

// A whole file, read straight into a buffer that is not zeroed first.
bool ReadWholeFile(const std::string& path, pvl::imaging::ByteBuffer& bytes, std::string& message) {
  pvl::win::File file;
  if (!file.Open(path, pvl::win::kFileModeRead, &message)) return false;
  // One byte more than the file holds, for the read that finds its end.
  const auto length = file.Length();
  size_t have = 0;
  bytes.resize(length && *length < (uint64_t{1} << 40) ? static_cast<size_t>(*length) + 1 : 65536);
  for (;;) {
    if (have == bytes.size()) bytes.resize(have * 2);
    const auto got = file.Read(bytes.data() + have, bytes.size() - have, &message);
    if (!got) return false;
    if (*got == 0) break;
    have += *got;
  }
  bytes.resize(have);
  return true;
}

// What the turn of a TIFF's first page needs of its header.
struct FirstTiffPage {
  pvl::imaging::Density density;
  uint16_t orientation = 1;
};

FirstTiffPage FirstTiffPageOf(const std::string& bytes) {
  FirstTiffPage first;
  auto source = pvl::imaging::OpenBufferSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!source) return first;
  pvl::imaging::TiffPageWalk walk(*source);
  if (!walk.Open()) return first;
  uint32_t width = 0, height = 0, bits = 0;
  walk.Header(width, height, bits, &first.density);
  first.orientation = walk.Orientation();
  return first;
}

// Turns the image of the source's bytes, its metadata adjusted; nullopt when
// the bytes are no image that can be turned.
std::optional<TurnedImage> TurnImageBytes(std::string_view file, int32_t operation, std::u16string* message) {
  const int32_t format = LibraryFormatOf(file);
  TurnedImage turned;
  turned.format = format;
  PVLUprightSteps steps{operation, -1};
  // A JPEG is turned where it lies; the other formats are decoded from a copy.
  std::string bytes;
  if (format != PVL_LIBFMT_JPEG) bytes.assign(file);
  if (format == PVL_LIBFMT_JPEG) {
    if (operation == PVL_UPRIGHT_EACH_PAGE) return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    const int32_t transform = JpegTransformOf(operation);
    // A flip or turn moves the partial blocks at the right and bottom
    // edges; where they exist no lossless form does, and they are trimmed.
    const bool perfect = pvl::imaging::JpegTransformIsPerfect(data, file.size(), transform);
    if (pvl::imaging::TransformJpegBytes(data, file.size(), transform, turned.jpeg) != 0 || turned.jpeg.empty())
      return std::nullopt;
    const char* out = reinterpret_cast<const char*>(turned.jpeg.data());
    const size_t scanAt = FirstScanOffset(turned.jpeg.data(), turned.jpeg.size());
    if (scanAt != 0) {
      turned.scanAt = scanAt;
      turned.head.assign(out, std::min(turned.jpeg.size(), scanAt + kScanLookahead));
      turned.overlap = turned.head.size() - scanAt;
    } else {
      turned.head.assign(out, turned.jpeg.size());
      turned.scanAt = turned.jpeg.size();
    }
    if (!perfect && message) *message = u"partial blocks at the image edge were trimmed";
  } else {
    if (format == 0) return std::nullopt;
    turned.pages = PictureCountOf(bytes, format);
    if (turned.pages == 0) {
      if (message) *message = u"a later frame of the file is damaged, so it cannot be turned whole";
      return std::nullopt;
    }
    turned.pictures = turned.pages;
    if (format == PVL_LIBFMT_GIF && operation != PVL_UPRIGHT_EACH_PAGE) {
      // Every frame, the only one too, turned on its colour indices: tables,
      // transparency, extensions and the screen around the frames stay as
      // stored. A GIF carries no metadata. A single frame whose data is
      // damaged is read as far as it goes instead, as it always was.
      auto frames = TurnGifFrames(bytes, operation);
      if (frames) {
        turned.head = std::move(*frames);
        turned.pages = 1;
        return turned;
      }
      if (turned.pages > 1) return std::nullopt;
    }
    // The first page of a TIFF keeps its resolution and, set upright by
    // its own orientation, takes the steps that tag gives.
    pvl::imaging::Density density;
    if (format == PVL_LIBFMT_TIFF) {
      const FirstTiffPage first = FirstTiffPageOf(bytes);
      density = first.density;
      steps = StepsOfPage(operation, first.orientation);
    } else if (operation == PVL_UPRIGHT_EACH_PAGE) {
      return std::nullopt;
    }
    // One picture at each step: the decoded one goes into the turn, the
    // turned one into the writer.
    auto image = DecodeImage(bytes);
    if (!image) return std::nullopt;
    auto turnedImage = TurnBySteps(std::move(*image), steps, density);
    image.reset();
    if (!turnedImage) return std::nullopt;
    auto encoded = EncodeImageUsingUp(std::move(*turnedImage), format, density);
    turnedImage.reset();
    if (!encoded) return std::nullopt;
    turned.head = std::move(*encoded);
    // The source's chunks beside the pixels; its metadata is adjusted for
    // the turn below, with the other formats'.
    if (format == PVL_LIBFMT_PNG) {
      if (auto kept = WithSourcePngChunks(bytes, turned.head, steps, turned.leftOut)) turned.head = std::move(*kept);
    }
  }
  const bool carries = format == PVL_LIBFMT_JPEG || format == PVL_LIBFMT_TIFF || format == PVL_LIBFMT_PNG ||
                       format == PVL_LIBFMT_PSD;
  if (carries) {
    try {
      turned.head = RunOnHead(turned, [&](const std::string& head) {
        return CarryMetadata(bytes, head, format == PVL_LIBFMT_JPEG, steps, turned.pages > 1, turned.leftOut);
      });
    } catch (const std::exception& e) {
      // Written without it, the turned file would read worse than its
      // source: nothing is written.
      if (message) *message = u"the metadata cannot be carried into the turned image: " + BytesToUtf16(e.what());
      return std::nullopt;
    } catch (...) {
      if (message) *message = u"the metadata cannot be carried into the turned image";
      return std::nullopt;
    }
  }
  if (turned.pages > 1 || format == PVL_LIBFMT_TIFF) {
    turned.tiff = format == PVL_LIBFMT_TIFF;
    turned.pagesFrom = std::move(bytes);
    turned.operation = operation;
  }
  return turned;
}

// Whether the name `path` reaches the file that replaces `target` once the
// target is written: the same name, or a name that resolves to the same
// place. A link at the target is written through (pending_file.h), so the
// target is resolved as well.
bool ReachesReplacedTarget(const std::string& path, const std::string& target) {
  if (path == target) return true;
  namespace fs = std::filesystem;
  std::error_code ec, targetEc;
  const fs::path resolved = fs::canonical(path, ec);
  const fs::path place = fs::weakly_canonical(target, targetEc);
  return !ec && !targetEc && resolved == place;
}

bool ValidOperation(int32_t operation) {
  return (operation >= PVL_TURN_CLOCKWISE && operation <= PVL_FLIP_HORIZONTAL) || operation == PVL_UPRIGHT_EACH_PAGE;
}

// A first step, and a second one or none (-1).
bool ValidRequest(const char* source, const char* target, PVLUprightSteps steps) {
  return source != nullptr && target != nullptr && *source != '\0' && *target != '\0' &&
         ValidOperation(steps.first) && (steps.then == -1 || ValidOperation(steps.then));
}

// Reads the source whole and turns it; the source's bytes are released
// before the turned image is returned.
std::optional<TurnedImage> ReadAndTurn(const char* source, int32_t operation, std::u16string* message) {
  pvl::imaging::ByteBuffer bytes;
  std::string error;
  if (!ReadWholeFile(source, bytes, error)) {
    if (message) *message = BytesToUtf16(error);
    return std::nullopt;
  }
  return TurnImageBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, operation, message);
}

// Makes the turned image the file it is written as: the later pages turned
// and added, each TIFF page's tags carried, and the whole checked to read.
// False, with the reason, where it cannot be.
bool FinishTurned(TurnedImage& turned, std::u16string* message) {
  if (turned.pages > 1 && !AppendTurnedTiffPages(turned.head, turned.pagesFrom, turned.pages, turned.operation)) {
    if (message) *message = u"a page after the first could not be turned";
    return false;
  }
  if (turned.tiff && !CarryTiffPageTags(turned.head, turned.pagesFrom, turned.operation, turned.leftOut)) {
    if (message) *message = u"the turned file cannot hold the tags of its pages";
    return false;
  }
  // A JPEG's head is checked by the metadata work that wrote it; its scan
  // is the lossless transform's.
  if (!TurnedFileReadsWhole(turned.head, turned.format, turned.pictures,
                            turned.tiff ? std::string_view(turned.pagesFrom) : std::string_view())) {
    if (message) *message = u"the turned file would not read whole, so it was not written";
    return false;
  }
  return true;
}

// Turns the source by the first step and then, where there is one, by the
// second. The second step turns the very bytes the first would have written
// as a file (pages added, tags carried, checked whole), so the result is the
// one two turns through a file give; but no file lies between them, and a
// turn needs no folder beyond its target's. What either step left out is
// noted with the result.
std::optional<TurnedImage> ReadAndTurnSteps(const char* source, PVLUprightSteps steps, std::u16string* message) {
  auto turned = ReadAndTurn(source, steps.first, message);
  if (!turned || steps.then == -1) return turned;
  if (!FinishTurned(*turned, message)) return std::nullopt;
  // A JPEG's scan still lies in the transform's buffer.
  if (!turned->jpeg.empty()) turned->Join();
  const std::string between = std::move(turned->head);
  std::set<std::string> leftOut = std::move(turned->leftOut);
  turned.reset();
  auto next = TurnImageBytes(between, steps.then, message);
  if (next) next->leftOut.merge(leftOut);
  return next;
}

bool WriteTurned(TurnedImage& turned, const char* target, std::u16string* message) {
  if (!FinishTurned(turned, message)) return false;
  std::string error;
  int written = 0;
  turned.Write(target, error, written);
  if (written == 0) {
    for (const std::string& what : turned.leftOut)
      pvl::win::OutputDebugText("Turned image " + std::string(target) + ": " + what +
                                " left out, as it shows the picture unturned");
    return true;
  }
  if (message) *message = BytesToUtf16(error);
  return false;
}

}  // namespace
}  // namespace pvl::metadata

using namespace pvl::metadata;

int32_t cRotateImageFileEx(const char* source, const char* target, int32_t operation, int32_t b, int32_t c,
                           int32_t d, std::u16string* message) {
  return cRotateImageFileExSteps(source, target, PVLUprightSteps{operation, -1}, b, c, d, message);
}

int32_t cRotateImageFileExSteps(const char* source, const char* target, PVLUprightSteps steps, int32_t, int32_t,
                                int32_t, std::u16string* message) {
  try {
    if (!ValidRequest(source, target, steps)) return 0;
    auto turned = ReadAndTurnSteps(source, steps, message);
    return turned && WriteTurned(*turned, target, message) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cTiffPagesOutOfUpright(const char* path) {
  try {
    if (path == nullptr || *path == '\0') return 0;
    // Every turn by the orientation asks: the file is read no further than
    // its type and the pages' directories.
    pvl::imaging::SourcePtr source = IS40_OpenFileSource(path);
    return source && TiffPagesOutOfUpright(*source) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t cRotateImageFileUpright(const char* source, const char* target, int32_t operation,
                                const char* metadataFrom, std::u16string* message) {
  return cRotateImageFileUprightSteps(source, target, PVLUprightSteps{operation, -1}, metadataFrom, message);
}

int32_t cRotateImageFileUprightSteps(const char* source, const char* target, PVLUprightSteps steps,
                                     const char* metadataFrom, std::u16string* message) {
  try {
    if (!ValidRequest(source, target, steps) || metadataFrom == nullptr || *metadataFrom == '\0') return 0;
    auto turned = ReadAndTurnSteps(source, steps, message);
    if (!turned) return 0;
    try {
      // Read as it will read once the target is written.
      Exiv2::Image::AutoPtr from = ReachesReplacedTarget(metadataFrom, target) ? OpenImageBytes(turned->head)
                                                                               : OpenImageFile(metadataFrom);
      MetadataBlocks blocks = ReadMetadataBlocks(*from, false);
      from.reset();
      if (blocks.exif && turned->pages > 1) DropLaterPages(blocks.exif->data);
      if (blocks.exif) DropUnturnedPictures(blocks.exif->data, nullptr, turned->leftOut);
      if (blocks.exif && turned->tiff) DropPagePosition(blocks.exif->data, turned->leftOut);
      if (blocks.exif) {
        // Set as a caller sets it, through a handle.
        HPVLEXIF handle = RegisterExif(blocks.exif);
        cEXIF_PutOrientation(handle, 1);
        cDestroyEXIF(handle);
      }
      turned->head = RunOnHead(*turned, [&](const std::string& head) {
        return MergedImageBytes(head, blocks.exif.get(), blocks.iptc.get());
      });
    } catch (const std::exception& e) {
      // The turned file without the metadata would read worse than its
      // source: nothing is written.
      if (message) *message = u"the metadata cannot be carried into the turned image: " + BytesToUtf16(e.what());
      return 0;
    } catch (...) {
      if (message) *message = u"the metadata cannot be carried into the turned image";
      return 0;
    }
    return WriteTurned(*turned, target, message) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
