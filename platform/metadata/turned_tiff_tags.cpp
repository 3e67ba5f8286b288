#include "platform/metadata/turned_tiff_tags.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/imaging/exif_block.h"
#include "platform/imaging/tiff_ifd.h"
#include "platform/imaging/tiff_page_directories.h"
#include "platform/metadata/metadata_library.h"
#include "platform/metadata/turn_pages.h"
#include "platform/metadata/unturned_pictures.h"
#include "platform/win/debug_output.h"

namespace pvl::metadata {
namespace {

using pvl::imaging::ExifField;
using SubDirectories = std::vector<std::pair<uint16_t, std::vector<ExifField>>>;

enum Tag : uint16_t {
  kNewSubfileType = 254, kSubfileType = 255, kBitsPerSample = 258, kPhotometric = 262, kDocumentName = 269,
  kImageDescription = 270, kMake = 271, kModel = 272, kOrientation = 274, kXResolution = 282, kYResolution = 283,
  kPageName = 285, kXPosition = 286, kYPosition = 287, kPageNumber = 297, kTransferFunction = 301, kSoftware = 305,
  kDateTime = 306, kArtist = 315, kHostComputer = 316, kWhitePoint = 318, kPrimaryChromaticities = 319,
  kReferenceBlackWhite = 532, kXmp = 700, kCopyright = 33432, kIptc = 33723, kPhotoshop = 34377, kExifIfd = 34665,
  kIccProfile = 34675, kGpsIfd = 34853, kPixelXDimension = 40962, kPixelYDimension = 40963, kInteropIfd = 40965
};

// What the page is and who made it: true of the page whichever way it is turned.
constexpr uint16_t kDescriptions[] = {kSubfileType, kDocumentName, kImageDescription, kMake,     kModel,
                                      kPageName,    kPageNumber,   kSoftware,         kDateTime, kArtist,
                                      kHostComputer, kCopyright};
// How the page's samples are to be seen: true of the turned page where its
// samples are written as the source held them, colour for colour.
constexpr uint16_t kColour[] = {kIccProfile, kWhitePoint, kPrimaryChromaticities, kTransferFunction,
                                kReferenceBlackWhite};
// The metadata blocks, carried by the metadata writer on the first page.
constexpr uint16_t kBlocks[] = {kXmp, kIptc, kPhotoshop, kExifIfd, kGpsIfd};
// What the kept tags depend on, and what is left out on purpose.
constexpr uint16_t kConsulted[] = {kNewSubfileType, kBitsPerSample, kPhotometric, kOrientation,
                                   kXResolution,    kYResolution,   kXPosition,   kYPosition};

constexpr char kPagePosition[] = "page position (XPosition, YPosition)";

template <size_t N>
bool OneOf(uint16_t tag, const uint16_t (&tags)[N]) {
  return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

bool Read(uint16_t tag) {
  return OneOf(tag, kDescriptions) || OneOf(tag, kColour) || OneOf(tag, kBlocks) || OneOf(tag, kConsulted);
}

const ExifField* Find(const std::vector<ExifField>& fields, uint16_t tag) {
  auto it = std::find_if(fields.begin(), fields.end(), [tag](const ExifField& f) { return f.tag == tag; });
  return it == fields.end() ? nullptr : &*it;
}

// The first value of a SHORT or LONG field.
uint32_t FirstNumber(const ExifField* f, bool big, uint32_t absent) {
  if (!f || f->count == 0) return absent;
  const pvl::imaging::TiffIfdReader r{f->value.data(), f->value.size(), big};
  if (f->type == 3 && r.Has(0, 2)) return r.U16(0);
  if (f->type == 4 && r.Has(0, 4)) return r.U32(0);
  return absent;
}

// Whether the turn writes the page's samples as the source holds them, so
// that the colour tags still say how to see them. The turn writes 8-bit RGB
// (with alpha where it has any): grey, palette, RGB and YCbCr pages keep
// their colours; CMYK and L*a*b* pages are converted, and their colour
// description belongs to the samples they had.
bool KeepsColour(uint16_t tag, const ExifField& f, uint32_t photometric, uint32_t bitsPerSample) {
  const bool grey = photometric <= 1, rgb = photometric == 2, palette = photometric == 3, ycbcr = photometric == 6;
  switch (tag) {
    case kIccProfile:
      // A profile of another colour space does not fit RGB samples.
      return (rgb || palette || ycbcr) && f.value.size() >= 20 &&
             std::equal(f.value.begin() + 16, f.value.begin() + 20, "RGB ");
    case kWhitePoint: return grey || rgb || palette || ycbcr;
    case kPrimaryChromaticities: return rgb || palette || ycbcr;
    // Tables and ranges of 8-bit samples kept as they are.
    case kTransferFunction: return (grey || rgb) && bitsPerSample == 8;
    case kReferenceBlackWhite: return rgb && bitsPerSample == 8;
    default: return false;
  }
}

// The page's XMP packet as the turned page has it: upright, without
// thumbnails. A packet that needs no change, or that exiv2 cannot read,
// stays as it is.
void TurnXmp(ExifField& f, std::set<std::string>& leftOut) {
  try {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, std::string(f.value.begin(), f.value.end())) != 0) return;
    bool changed = false;
    auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (orientation != xmp.end() && orientation->toString() != "1") {
      orientation->setValue("1");
      changed = true;
    }
    const long before = xmp.count();
    Exiv2::ExifData none;
    DropUnturnedPictures(none, &xmp, leftOut);
    changed = changed || xmp.count() != before;
    std::string packet;
    if (!changed || Exiv2::XmpParser::encode(packet, xmp) != 0) return;
    f.value.assign(packet.begin(), packet.end());
    f.count = static_cast<uint32_t>(f.value.size());
  } catch (...) {
  }
}

// The Photoshop resources without their thumbnails; false when nothing is left.
bool DropThumbnails(ExifField& f, std::set<std::string>& leftOut) {
  const std::string block(f.value.begin(), f.value.end());
  const std::string kept = WithoutThumbnailResources(block);
  if (kept.size() == block.size()) return true;
  leftOut.insert("Photoshop thumbnail resources");
  f.value.assign(kept.begin(), kept.end());
  f.count = static_cast<uint32_t>(f.value.size());
  return !kept.empty();
}

class PageCarrier {
 public:
  PageCarrier(pvl::imaging::TiffPageDirectories& from, bool toBig, std::set<std::string>& leftOut)
      : from_(from), reorder_(from.BigEndian() != toBig), leftOut_(leftOut) {}

  // The source page's entries to carry (page counted from 1), given the
  // steps it took; the resolution in the tags it has once turned.
  // Sub-directories are added to subDirectories.
  std::vector<ExifField> Kept(size_t page, int32_t operation, SubDirectories& subDirectories) {
    if (page != page_) noted_.clear();
    page_ = page;
    const bool firstPage = page == 1;
    std::vector<ExifField> source;
    std::vector<uint16_t> repeated, overLimit;
    from_.Entries(source, Read, &repeated, &overLimit);  // what can be read of a damaged page is carried
    NoteRepeated("directory", repeated);
    NoteOverLimit("directory", overLimit);
    const bool big = from_.BigEndian();
    const PVLUprightSteps steps = StepsOfPage(operation, static_cast<uint16_t>(FirstNumber(Find(source, kOrientation), big, 1)));
    const bool quarter = IsQuarter(steps.first) != IsQuarter(steps.then);
    const uint32_t photometric = FirstNumber(Find(source, kPhotometric), big, 1);
    const uint32_t bitsPerSample = FirstNumber(Find(source, kBitsPerSample), big, 1);
    std::vector<ExifField> kept;
    for (ExifField& f : source) {
      if (f.tag == kXPosition || f.tag == kYPosition) leftOut_.insert(kPagePosition);
      if (!Carried(f, firstPage, quarter, photometric, bitsPerSample, subDirectories)) continue;
      if (reorder_ && f.tag != kIptc) pvl::imaging::ReverseTiffValueOrder(f);
      kept.push_back(std::move(f));
    }
    return kept;
  }

  // A tag a directory holds more than once is read, and carried, with its
  // first entry only, as libtiff reads it; each such tag of the page gets
  // one log line.
  void NoteRepeated(const char* directory, const std::vector<uint16_t>& tags) {
    for (uint16_t tag : tags)
      if (noted_.emplace(directory, tag).second)
        Note(tag, std::string(" is repeated in its ") + directory + "; its first entry is carried, the copies left out");
  }

  // Entries that share their values with others past what the source
  // holds are left out, each with a log line.
  void NoteOverLimit(const char* directory, const std::vector<uint16_t>& tags) {
    for (uint16_t tag : tags)
      Note(tag, std::string(" of its ") + directory +
                    " left out: the values carried would come to more than the file holds");
  }

  // The turned page's own EXIF and GPS directories (the first page's, from
  // the metadata writer, which keeps a source's repeated tags) that hold a
  // tag more than once, added to subDirectories to be written anew, each
  // tag once; they take the place of the old ones.
  void OwnRepeats(pvl::imaging::TiffPageDirectories& to, const std::vector<ExifField>& own,
                  SubDirectories& subDirectories) {
    for (uint16_t tag : {kExifIfd, kGpsIfd}) {
      const uint32_t offset = FirstNumber(Find(own, tag), to.BigEndian(), 0);
      if (offset == 0) continue;
      std::vector<ExifField> entries;
      std::vector<uint16_t> repeated;
      to.EntriesAt(offset, entries, &repeated);
      if (repeated.empty()) continue;
      NoteRepeated(SubDirectoryName(tag), repeated);
      subDirectories.emplace_back(tag, std::move(entries));
    }
  }

 private:
  static const char* SubDirectoryName(uint16_t pointer) {
    return pointer == kExifIfd ? "EXIF directory" : "GPS directory";
  }
  void Note(uint16_t tag, const std::string& what) const {
    pvl::win::OutputDebugText("Turned TIFF page " + std::to_string(page_) + ": tag " + std::to_string(tag) + what);
  }
  static bool IsQuarter(int32_t step) { return step == PVL_TURN_CLOCKWISE || step == PVL_TURN_COUNTERCLOCKWISE; }

  bool Carried(ExifField& f, bool firstPage, bool quarter, uint32_t photometric, uint32_t bitsPerSample,
               SubDirectories& subDirectories) {
    const bool big = from_.BigEndian();
    switch (f.tag) {
      case kXResolution:
      case kYResolution:
        if (quarter) f.tag = f.tag == kXResolution ? kYResolution : kXResolution;
        return f.type == 5;
      // A transparency mask is written as a colour page.
      case kNewSubfileType: return (FirstNumber(&f, big, 0) & 4) == 0;
      case kXmp:
        if (firstPage) return false;
        TurnXmp(f, leftOut_);
        return true;
      case kPhotoshop: return !firstPage && DropThumbnails(f, leftOut_);
      case kIptc: return !firstPage;
      case kExifIfd:
      case kGpsIfd:
        if (!firstPage) subDirectories.emplace_back(f.tag, SubDirectory(f, quarter, SubDirectoryName(f.tag)));
        return false;
      default:
        return OneOf(f.tag, kDescriptions) || (OneOf(f.tag, kColour) && KeepsColour(f.tag, f, photometric, bitsPerSample));
    }
  }

  // The entries of the EXIF or GPS directory the field points to; an
  // interoperability directory within it is not carried.
  std::vector<ExifField> SubDirectory(const ExifField& pointer, bool quarter, const char* name) {
    std::vector<ExifField> entries;
    std::vector<uint16_t> repeated, overLimit;
    const uint32_t offset = FirstNumber(&pointer, from_.BigEndian(), 0);
    if (offset != 0) from_.EntriesAt(offset, entries, &repeated, &overLimit);
    NoteRepeated(name, repeated);
    NoteOverLimit(name, overLimit);
    std::erase_if(entries, [](const ExifField& f) { return f.tag == kInteropIfd; });
    for (ExifField& f : entries) {
      if (quarter && (f.tag == kPixelXDimension || f.tag == kPixelYDimension))
        f.tag = f.tag == kPixelXDimension ? kPixelYDimension : kPixelXDimension;
      if (reorder_) pvl::imaging::ReverseTiffValueOrder(f);
    }
    return entries;
  }

  pvl::imaging::TiffPageDirectories& from_;
  bool reorder_;
  std::set<std::string>& leftOut_;
  size_t page_ = 0;
  std::set<std::pair<std::string, uint16_t>> noted_;  // the page's repeated tags logged, by directory
};

// The turned page's own entries with the kept ones: its resolution becomes
// the source's as stored; what it has of its own stays. Empty when nothing
// changes.
std::vector<ExifField> Merged(std::vector<ExifField> own, std::vector<ExifField> kept) {
  bool changed = false;
  for (ExifField& f : kept) {
    auto same = std::find_if(own.begin(), own.end(), [&](const ExifField& o) { return o.tag == f.tag; });
    if (same == own.end()) {
      own.push_back(std::move(f));
      changed = true;
    } else if ((f.tag == kXResolution || f.tag == kYResolution) &&
               (same->type != f.type || same->count != f.count || same->value != f.value)) {
      *same = std::move(f);
      changed = true;
    }
  }
  return changed ? own : std::vector<ExifField>{};
}

}  // namespace

bool CarryTiffPageTags(std::string& turned, const std::string& source, int32_t operation,
                       std::set<std::string>& leftOut) {
  pvl::imaging::TiffPageDirectories from(source);
  pvl::imaging::TiffPageRewriter to(turned);
  if (!from.Valid() || !to.Valid()) return true;
  // Entries that share one value are each written with a copy of it; what
  // is carried is held to what the source holds.
  from.LimitValues(source.size());
  PageCarrier carrier(from, to.BigEndian(), leftOut);
  for (size_t page = 1; to.Next() && from.Next(); ++page) {
    std::vector<ExifField> own;
    std::vector<uint16_t> ownRepeated;
    if (!to.Entries(own, nullptr, &ownRepeated)) continue;
    SubDirectories subDirectories;
    std::vector<ExifField> kept = carrier.Kept(page, operation, subDirectories);
    // The turned page has no sub-directories of its own after the first.
    std::erase_if(subDirectories, [&](const auto& sub) { return sub.second.empty() || Find(own, sub.first); });
    // Where it has (the metadata writer copies a source's repeated tags), a
    // directory that repeats a tag is written anew, each tag once; the new
    // sub-directory's pointer takes the place of the old one.
    carrier.NoteRepeated("directory", ownRepeated);
    carrier.OwnRepeats(to, own, subDirectories);
    std::vector<ExifField> merged = Merged(std::move(own), std::move(kept));
    if (merged.empty() && subDirectories.empty() && ownRepeated.empty()) continue;
    if (merged.empty()) to.Entries(merged);
    if (!to.Replace(merged, subDirectories)) return false;
  }
  return true;
}

void DropPagePosition(Exiv2::ExifData& exif, std::set<std::string>& leftOut) {
  for (const char* key : {"Exif.Image.XPosition", "Exif.Image.YPosition"}) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    exif.erase(it);
    leftOut.insert(kPagePosition);
  }
}

}  // namespace pvl::metadata
