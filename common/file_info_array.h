// CFileInfoArray: file records held by value, optionally kept sorted, and
// filled by scanning a folder with a wildcard mask.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/file_info.h"

class CFileInfoArray {
 public:
  // Orders for AddSorted, AddFile and Scan; other values add at the end.
  static constexpr int kBySizeAscending = 2;
  static constexpr int kBySizeDescending = 3;
  static constexpr int kByPathAscending = 4;
  static constexpr int kByPathDescending = 5;

  CFileInfoArray() = default;
  virtual ~CFileInfoArray() = default;

  // Inserts a copy before the first record whose key is equal or beyond it
  // in the order (so among equal keys the newest comes first); returns its
  // index.
  virtual int AddSorted(const CFileInfo& info, int order);

  // Adds the record of the path (defaults when it matches nothing).
  int AddFile(const std::string& path, int order);

  // Adds the files of `directory` (ending with '/') that match `mask`,
  // after the records of its subfolders' files when `recurse`; with
  // `include_directories` the subfolders themselves are added too. Links to
  // folders are never descended into. Returns the number of records added.
  // `cancel` (stop when non-zero) and `counter` (raised per record) may be
  // null and may be used by another thread meanwhile.
  int Scan(const std::string& directory, const std::string& mask, bool recurse, int order,
           bool include_directories, std::atomic<int32_t>* cancel, std::atomic<int32_t>* counter);

  int GetSize() const { return static_cast<int>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  const CFileInfo& GetAt(int index) const { return items_.at(static_cast<size_t>(index)); }
  CFileInfo& operator[](int index) { return items_.at(static_cast<size_t>(index)); }
  const CFileInfo& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  void RemoveAll() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<CFileInfo> items_;
};
