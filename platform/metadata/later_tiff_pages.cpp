#include "platform/metadata/later_tiff_pages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/tiff_page_directories.h"
#include "platform/win/debug_output.h"

namespace pvl::metadata {
namespace {

using pvl::imaging::FindTiffField;
using pvl::imaging::TiffField;
using pvl::imaging::TiffSubDirectory;

constexpr uint16_t kExifIfd = 34665, kGpsIfd = 34853, kInteropIfd = 40965;

bool IsPagePointer(uint16_t tag) { return tag == kExifIfd || tag == kGpsIfd; }

// The offset a pointer field names; 0 for none.
uint32_t OffsetOf(const TiffField* f, bool big) {
  if (!f || f->count != 1 || f->Bytes().size() != 4) return 0;
  const pvl::imaging::TiffIfdReader r{f->Bytes().data(), 4, big};
  return r.U32(0);
}

// The directory a pointer of the page leads to, with the interoperability
// directory an EXIF directory leads to; no entries where it cannot be read.
TiffSubDirectory SubDirectoryOf(pvl::imaging::TiffPageDirectories& file, const std::vector<TiffField>& page,
                                uint16_t pointer) {
  TiffSubDirectory sub{pointer, {}, {}};
  const uint32_t offset = OffsetOf(FindTiffField(page, pointer), file.BigEndian());
  if (offset == 0) return sub;
  file.EntriesAt(offset, sub.entries);  // what can be read of a damaged directory is kept
  if (pointer != kExifIfd) return sub;
  TiffSubDirectory interop = SubDirectoryOf(file, sub.entries, kInteropIfd);
  // The entry is written anew as the pointer to the directory, or left out
  // where that cannot be read.
  std::erase_if(sub.entries, [](const TiffField& f) { return f.tag == kInteropIfd; });
  if (!interop.entries.empty()) sub.within.push_back(std::move(interop));
  return sub;
}

std::vector<TiffField> ByTag(std::vector<TiffField> fields) {
  std::stable_sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
  return fields;
}

bool SameEntries(const std::vector<TiffField>& a, const std::vector<TiffField>& b) {
  return std::ranges::equal(ByTag(a), ByTag(b), [](const TiffField& x, const TiffField& y) {
    return x.tag == y.tag && x.type == y.type && x.count == y.count && x.Bytes() == y.Bytes();
  });
}

bool SameDirectory(const TiffSubDirectory& a, const TiffSubDirectory& b) {
  return a.pointer == b.pointer && SameEntries(a.entries, b.entries) &&
         std::ranges::equal(a.within, b.within, SameDirectory);
}

}  // namespace

bool KeepLaterPageDirectories(std::string& written, const std::string& before) {
  pvl::imaging::TiffPageDirectories from(before);
  pvl::imaging::TiffPageRewriter to(written);
  if (!from.Valid() || !to.Valid() || from.BigEndian() != to.BigEndian()) return true;
  // Values overlapping one another cost no more than the file holds.
  from.LimitValues(before.size());
  for (size_t page = 1; from.Next() && to.Next(); ++page) {
    // The first page is the metadata writer's own.
    if (page == 1) continue;
    // The pointers first: the pages' other values are read only for a page
    // that is written anew.
    std::vector<TiffField> was, pointers;
    from.Entries(was, IsPagePointer);
    to.Entries(pointers, IsPagePointer);
    std::vector<TiffSubDirectory> anew;
    std::vector<uint16_t> rewritten, unreadable;
    for (const uint16_t pointer : {kExifIfd, kGpsIfd}) {
      if (!FindTiffField(pointers, pointer) && !FindTiffField(was, pointer)) continue;
      TiffSubDirectory kept = SubDirectoryOf(from, was, pointer);
      if (!kept.entries.empty() && SameDirectory(kept, SubDirectoryOf(to, pointers, pointer))) continue;
      rewritten.push_back(pointer);
      if (kept.entries.empty())
        unreadable.push_back(pointer);
      else
        anew.push_back(std::move(kept));
    }
    if (rewritten.empty()) continue;
    // A page of the written file that cannot be read whole is not written
    // anew: the check of the whole file judges it.
    std::vector<TiffField> own;
    if (!to.Entries(own)) continue;
    std::erase_if(own, [&](const TiffField& f) { return std::ranges::find(rewritten, f.tag) != rewritten.end(); });
    for (const uint16_t pointer : unreadable)
      pvl::win::OutputDebugText("TIFF page " + std::to_string(page) + ": its directory of tag " +
                                std::to_string(pointer) + " cannot be read, so its pointer is left out");
    if (!to.Replace(own, anew)) return false;
  }
  return true;
}

}  // namespace pvl::metadata
