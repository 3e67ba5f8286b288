/*
 * Reads a binary's four version numbers from its version record, then formats and compares them.
 * Each constructor calls Read, which stores the numbers through Set and marks the object valid.
 */
#include "cli/fixed_file_version.h"

#include <cstdio>
#include <tuple>

#include "platform/win/path.h"
#include "platform/win/version_record.h"

CFixedFileVersion::CFixedFileVersion() {
  std::string self = pvl::win::ProgramPath();
  // An empty program path leaves valid_ false.
  if (!self.empty()) valid_ = Read(self.c_str());
}

CFixedFileVersion::CFixedFileVersion(const char* fileName) { valid_ = Read(fileName); }

bool CFixedFileVersion::Read(const char* fileName) {
  if (fileName == nullptr) return false;
  auto record = pvl::win::ReadVersionRecord(fileName);
  if (!record) return false;
  const auto& v = record->file_version;
  Set(v[0], v[1], v[2], v[3]);
  valid_ = true;
  return true;
}

void CFixedFileVersion::Set(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
  major_ = major;
  minor_ = minor;
  release_ = release;
  build_ = build;
}

bool CFixedFileVersion::Format(const char* format, std::string& out) const {
  if (format == nullptr || !valid_) return false;
  // With a null buffer, snprintf only returns the length the text needs; a negative value means
  // the format failed.
  int n = std::snprintf(nullptr, 0, format, int{major_}, int{minor_}, int{release_}, int{build_});
  if (n < 0) return false;
  // The extra byte holds the terminating NUL, which the resize below removes.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, int{major_}, int{minor_}, int{release_}, int{build_});
  text.resize(static_cast<size_t>(n));
  out = std::move(text);
  return true;
}

bool CFixedFileVersion::IsEqual(const CFixedFileVersion& other) const {
  return std::tie(major_, minor_, release_, build_) ==
         std::tie(other.major_, other.minor_, other.release_, other.build_);
}

bool CFixedFileVersion::IsLess(const CFixedFileVersion& other) const {
  return std::tie(major_, minor_, release_, build_) <
         std::tie(other.major_, other.minor_, other.release_, other.build_);
}
