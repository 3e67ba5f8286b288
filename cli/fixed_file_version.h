// The four numbers of a binary's file version (major, minor, release, build),
// read from the version record of the file without loading it.
#pragma once

#include <cstdint>
#include <string>

class CFixedFileVersion {
 public:
  // Reads the running program's own file.
  CFixedFileVersion();
  explicit CFixedFileVersion(const char* fileName);

  // Reads `fileName`; on failure the numbers keep their values.
  bool Read(const char* fileName);

  uint16_t GetMajor() const { return major_; }
  uint16_t GetMinor() const { return minor_; }
  uint16_t GetRelease() const { return release_; }
  uint16_t GetBuild() const { return build_; }
  bool IsValid() const { return valid_; }

  // Applies a printf format to major, minor, release and build (as ints).
  // False, leaving `out` untouched, when the format is absent or nothing
  // valid was read.
  bool Format(const char* format, std::string& out) const;
  bool ToString(std::string& out) const { return Format("%i.%i.%i.%i", out); }

  bool IsEqual(const CFixedFileVersion& other) const;
  bool IsLess(const CFixedFileVersion& other) const;
  bool IsGreater(const CFixedFileVersion& other) const { return !IsEqual(other) && !IsLess(other); }
  bool operator==(const CFixedFileVersion& other) const { return IsEqual(other); }

  // Sets the numbers directly (for comparisons of known versions).
  void Set(uint16_t major, uint16_t minor, uint16_t release, uint16_t build);

 private:
  uint16_t major_ = 0;
  uint16_t minor_ = 0;
  uint16_t release_ = 0;
  uint16_t build_ = 0;
  bool valid_ = false;
};
