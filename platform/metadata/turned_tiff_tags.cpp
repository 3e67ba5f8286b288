#include "platform/metadata/turned_tiff_tags.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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

using pvl::imaging::FindTiffField;
using pvl::imaging::SharedTiffValue;
using pvl::imaging::TiffField;
using SubDirectories = std::vector<pvl::imaging::TiffSubDirectory>;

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

// The first value of a SHORT or LONG field.
uint32_t FirstNumber(const TiffField* f, bool big, uint32_t absent) {
  if (!f || f->count == 0) return absent;
  const pvl::imaging::TiffIfdReader r{f->Bytes().data(), f->Bytes().size(), big};
  if (f->type == 3 && r.Has(0, 2)) return r.U16(0);
  if (f->type == 4 && r.Has(0, 4)) return r.U32(0);
  return absent;
}

// Whether the turn writes the page's samples as the source holds them, so
// that the colour tags still say how to see them. The turn writes 8-bit RGB
// (with alpha where it has any): grey, palette, RGB and YCbCr pages keep
// their colours; CMYK and L*a*b* pages are converted, and their colour
// description belongs to the samples they had.
bool KeepsColour(uint16_t tag, const TiffField& f, uint32_t photometric, uint32_t bitsPerSample) {
  const std::vector<uint8_t>& value = f.Bytes();
  const bool grey = photometric <= 1, rgb = photometric == 2, palette = photometric == 3, ycbcr = photometric == 6;
  switch (tag) {
    case kIccProfile:
      // A profile of another colour space does not fit RGB samples.
      return (rgb || palette || ycbcr) && value.size() >= 20 &&
             std::equal(value.begin() + 16, value.begin() + 20, "RGB ");
    case kWhitePoint: return grey || rgb || palette || ycbcr;
    case kPrimaryChromaticities: return rgb || palette || ycbcr;
    // Tables and ranges of 8-bit samples kept as they are.
    case kTransferFunction: return (grey || rgb) && bitsPerSample == 8;
    case kReferenceBlackWhite: return rgb && bitsPerSample == 8;
    default: return false;
  }
}

SharedTiffValue ValueOf(const std::string& bytes) {
  return std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
}

// The page's XMP packet as the turned page has it: upright, without
// thumbnails. Null where the packet needs no change, or exiv2 cannot read it.
SharedTiffValue TurnedXmp(const std::vector<uint8_t>& value, std::set<std::string>& leftOut) {
  try {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, std::string(value.begin(), value.end())) != 0) return nullptr;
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
    if (!changed || Exiv2::XmpParser::encode(packet, xmp) != 0) return nullptr;
    return ValueOf(packet);
  } catch (...) {
    return nullptr;
  }
}

// The Photoshop resources without their thumbnails; null where they have
// none.
SharedTiffValue WithoutThumbnails(const std::vector<uint8_t>& value, std::set<std::string>& leftOut) {
  const std::string block(value.begin(), value.end());
  const std::string kept = WithoutThumbnailResources(block);
  if (kept.size() == block.size()) return nullptr;
  leftOut.insert("Photoshop thumbnail resources");
  return ValueOf(kept);
}

// The values the carrier changes (byte order, packets without thumbnails),
// each changed once: entries that share a value in the source share the
// changed one too.
class ChangedValues {
 public:
  enum Change { kReordered, kXmp, kPhotoshop };
  // `change` gives the new value, or null where the value stays as it is.
  template <typename Make>
  const SharedTiffValue& Of(const SharedTiffValue& value, Change change, uint16_t type, Make&& make) {
    auto [it, added] = changed_.try_emplace({value.get(), change, type});
    if (added) {
      SharedTiffValue made = make(*value);
      it->second = {value, made ? std::move(made) : value};
    }
    return it->second.second;
  }

 private:
  // The source's value is held with its change, so that no other value
  // comes to have its address.
  std::map<std::tuple<const void*, Change, uint16_t>, std::pair<SharedTiffValue, SharedTiffValue>> changed_;
};

class PageCarrier {
 public:
  PageCarrier(pvl::imaging::TiffPageDirectories& from, bool toBig, std::set<std::string>& leftOut)
      : from_(from), reorder_(from.BigEndian() != toBig), leftOut_(leftOut) {}

  // The source page's entries to carry (page counted from 1), given the
  // steps it took; the resolution in the tags it has once turned.
  // Sub-directories are added to subDirectories.
  std::vector<TiffField> Kept(size_t page, int32_t operation, SubDirectories& subDirectories) {
    if (page != page_) noted_.clear();
    page_ = page;
    const bool firstPage = page == 1;
    std::vector<TiffField> source;
    std::vector<uint16_t> repeated, overLimit;
    from_.Entries(source, Read, &repeated, &overLimit);  // what can be read of a damaged page is carried
    NoteRepeated("directory", repeated);
    NoteOverLimit("directory", overLimit);
    const bool big = from_.BigEndian();
    const PVLUprightSteps steps = StepsOfPage(operation, static_cast<uint16_t>(FirstNumber(FindTiffField(source, kOrientation), big, 1)));
    const bool quarter = IsQuarter(steps.first) != IsQuarter(steps.then);
    const uint32_t photometric = FirstNumber(FindTiffField(source, kPhotometric), big, 1);
    const uint32_t bitsPerSample = FirstNumber(FindTiffField(source, kBitsPerSample), big, 1);
    std::vector<TiffField> kept;
    for (TiffField& f : source) {
      if (f.tag == kXPosition || f.tag == kYPosition) leftOut_.insert(kPagePosition);
      if (!Carried(f, firstPage, quarter, photometric, bitsPerSample, subDirectories)) continue;
      if (f.tag != kIptc) Reorder(f);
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
  void OwnRepeats(pvl::imaging::TiffPageDirectories& to, const std::vector<TiffField>& own,
                  SubDirectories& subDirectories) {
    for (uint16_t tag : {kExifIfd, kGpsIfd}) {
      const uint32_t offset = FirstNumber(FindTiffField(own, tag), to.BigEndian(), 0);
      if (offset == 0) continue;
      std::vector<TiffField> entries;
      std::vector<uint16_t> repeated;
      to.EntriesAt(offset, entries, &repeated);
      if (repeated.empty()) continue;
      NoteRepeated(SubDirectoryName(tag), repeated);
      subDirectories.push_back({tag, std::move(entries), {}});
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

  // The field with its value changed as `make` changes it, once for every
  // entry that shares the value; a changed packet's count is its length.
  // Whether it changed.
  template <typename Make>
  bool Change(TiffField& f, ChangedValues::Change change, Make&& make) {
    const SharedTiffValue& changed = changed_.Of(f.value, change, 0, make);
    if (changed == f.value) return false;
    f.value = changed;
    f.count = static_cast<uint32_t>(changed->size());
    return true;
  }
  // The field's values in the turned file's byte order.
  void Reorder(TiffField& f) {
    if (!reorder_) return;
    const uint16_t type = f.type;
    f.value = changed_.Of(f.value, ChangedValues::kReordered, type, [type](const std::vector<uint8_t>& v) {
      auto turned = std::make_shared<std::vector<uint8_t>>(v);
      pvl::imaging::ReverseTiffValueOrder(type, *turned);
      return SharedTiffValue(std::move(turned));
    });
  }

  bool Carried(TiffField& f, bool firstPage, bool quarter, uint32_t photometric, uint32_t bitsPerSample,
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
        Change(f, ChangedValues::kXmp, [this](const std::vector<uint8_t>& v) { return TurnedXmp(v, leftOut_); });
        return true;
      case kPhotoshop:
        if (firstPage) return false;
        // Resources that were nothing but thumbnails are left out.
        return !Change(f, ChangedValues::kPhotoshop,
                       [this](const std::vector<uint8_t>& v) { return WithoutThumbnails(v, leftOut_); }) ||
               !f.Bytes().empty();
      case kIptc: return !firstPage;
      case kExifIfd:
      case kGpsIfd:
        if (!firstPage) subDirectories.push_back({f.tag, SubDirectory(f, quarter, SubDirectoryName(f.tag)), {}});
        return false;
      default:
        return OneOf(f.tag, kDescriptions) || (OneOf(f.tag, kColour) && KeepsColour(f.tag, f, photometric, bitsPerSample));
    }
  }

  // The entries of the EXIF or GPS directory the field points to; an
  // interoperability directory within it is not carried.
  std::vector<TiffField> SubDirectory(const TiffField& pointer, bool quarter, const char* name) {
    std::vector<TiffField> entries;
    std::vector<uint16_t> repeated, overLimit;
    const uint32_t offset = FirstNumber(&pointer, from_.BigEndian(), 0);
    if (offset != 0) from_.EntriesAt(offset, entries, &repeated, &overLimit);
    NoteRepeated(name, repeated);
    NoteOverLimit(name, overLimit);
    std::erase_if(entries, [](const TiffField& f) { return f.tag == kInteropIfd; });
    for (TiffField& f : entries) {
      if (quarter && (f.tag == kPixelXDimension || f.tag == kPixelYDimension))
        f.tag = f.tag == kPixelXDimension ? kPixelYDimension : kPixelXDimension;
      Reorder(f);
    }
    return entries;
  }

  pvl::imaging::TiffPageDirectories& from_;
  bool reorder_;
  std::set<std::string>& leftOut_;
  size_t page_ = 0;
  std::set<std::pair<std::string, uint16_t>> noted_;
  ChangedValues changed_;  // the page's repeated tags logged, by directory
};

// The turned page's own entries with the kept ones: its resolution becomes
// the source's as stored; what it has of its own stays. Empty when nothing
// changes.
std::vector<TiffField> Merged(std::vector<TiffField> own, std::vector<TiffField> kept) {
  bool changed = false;
  for (TiffField& f : kept) {
    auto same = std::find_if(own.begin(), own.end(), [&](const TiffField& o) { return o.tag == f.tag; });
    if (same == own.end()) {
      own.push_back(std::move(f));
      changed = true;
    } else if ((f.tag == kXResolution || f.tag == kYResolution) &&
               (same->type != f.type || same->count != f.count || same->Bytes() != f.Bytes())) {
      *same = std::move(f);
      changed = true;
    }
  }
  return changed ? own : std::vector<TiffField>{};
}

}  // namespace

bool CarryTiffPageTags(std::string& turned, const std::string& source, int32_t operation,
                       std::set<std::string>& leftOut) {
  pvl::imaging::TiffPageDirectories from(source);
  pvl::imaging::TiffPageRewriter to(turned);
  if (!from.Valid() || !to.Valid()) return true;
  // Entries and pages that share one value in the source share one copy
  // of it in the turned file. Values that overlap one another (no writer
  // stores them so) are held to what the source holds.
  from.LimitValues(source.size());
  PageCarrier carrier(from, to.BigEndian(), leftOut);
  for (size_t page = 1; to.Next() && from.Next(); ++page) {
    std::vector<TiffField> own;
    std::vector<uint16_t> ownRepeated;
    if (!to.Entries(own, nullptr, &ownRepeated)) continue;
    SubDirectories subDirectories;
    std::vector<TiffField> kept = carrier.Kept(page, operation, subDirectories);
    // The turned page has no sub-directories of its own after the first.
    std::erase_if(subDirectories, [&](const auto& sub) { return sub.entries.empty() || FindTiffField(own, sub.pointer); });
    // Where it has (the metadata writer copies a source's repeated tags), a
    // directory that repeats a tag is written anew, each tag once; the new
    // sub-directory's pointer takes the place of the old one.
    carrier.NoteRepeated("directory", ownRepeated);
    carrier.OwnRepeats(to, own, subDirectories);
    std::vector<TiffField> merged = Merged(std::move(own), std::move(kept));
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
