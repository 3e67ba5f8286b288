/*
 * Collects CFileInfo records in a vector kept in one of four orders, inserting each record at its
 * sorted place. Scan walks a folder, recursing into subfolders before it lists the files that
 * match the mask. Another thread can stop Scan through the cancel flag and follow it through the
 * counter.
 */
#include "common/file_info_array.h"

namespace {

bool Cancelled(const std::atomic<int32_t>* cancel) { return cancel && cancel->load() != 0; }

bool IsDirectory(const WIN32_FIND_DATA& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

int CFileInfoArray::AddSorted(const CFileInfo& info, int order) {
  // True for the first element the new record goes before. Among equal keys, the newest record
  // goes first: with sizes 1, 3, 3, 5 in ascending order, inserting 3 stops at index 1, ahead of
  // the older threes.
  auto goes_before = [&](const CFileInfo& r) {
    switch (order) {
      case kBySizeAscending: return r.GetSize64() >= info.GetSize64();
      case kBySizeDescending: return r.GetSize64() <= info.GetSize64();
      case kByPathAscending: return r.GetFilePath().compare(info.GetFilePath()) >= 0;
      case kByPathDescending: return r.GetFilePath().compare(info.GetFilePath()) <= 0;
      default: return false;  // unsorted: at the end
    }
  };
  size_t at = 0;
  while (at < items_.size() && !goes_before(items_[at])) ++at;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), info);
  // The return value is the index where the record now sits.
  return static_cast<int>(at);
}

int CFileInfoArray::AddFile(const std::string& path, int order) {
  CFileInfo info;
  // When nothing matches, the default record with an empty path is still added.
  info.ReadFrom(path, 0);
  return AddSorted(info, order);
}

int CFileInfoArray::Scan(const std::string& directory, const std::string& mask, bool recurse,
                         int order, bool include_directories, std::atomic<int32_t>* cancel,
                         std::atomic<int32_t>* counter) {
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  int count = 0;
  // Reusing the record works because SetFromFindData resets path, size, times and offsets, and
  // AddSorted stores a copy.
  CFileInfo record;  // reused for every entry
  WIN32_FIND_DATA data;
  pvl::win::FileFinder finder;

  // Subfolders first, whatever the mask.
  for (bool more = finder.First(dir + "*", data); more; more = finder.Next(data)) {
    if (data.cFileName != "." && data.cFileName != ".." && IsDirectory(data)) {
      if (include_directories) {
        record.SetFromFindData(data, dir, 0);
        AddSorted(record, order);
        ++count;
        if (counter) counter->fetch_add(1);
      }
      // A link to a folder may lead outside the tree or round in a circle.
      if (recurse && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The subtree's count is added to this level's count. Every level checks the same cancel
        // flag, so one cancel unwinds the whole recursion.
        count += Scan(dir + data.cFileName + "/", mask, recurse, order, include_directories, cancel,
                      counter);
      }
    }
    if (Cancelled(cancel)) break;
  }
  // A cancel during the folder pass skips the file pass.
  if (Cancelled(cancel)) return count;

  for (bool more = finder.First(dir + mask, data); more; more = finder.Next(data)) {
    if (!IsDirectory(data)) {
      record.SetFromFindData(data, dir, 0);
      AddSorted(record, order);
      ++count;
      if (counter) counter->fetch_add(1);
    }
    if (Cancelled(cancel)) break;
  }
  return count;
}
