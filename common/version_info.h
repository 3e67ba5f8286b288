// CVersionInfo finds the major, minor and build numbers of a module file:
// first through the module's own exported DllGetVersion, else from the
// "FileVersion" text of its version record, looking for the file under the
// name given and then in the current, Windows and system folders.
#pragma once

#include <cstdint>
#include <string>

// What a module's DllGetVersion fills in (cbSize must be 20).
struct DLLVERSIONINFO {
  uint32_t cbSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformID;
};
// The exported function's type: a negative result is a failure.
using DLLGETVERSIONPROC = int32_t (*)(DLLVERSIONINFO*);

class CVersionInfo {
 public:
  // Where PrependDirectory looks.
  static constexpr int kLookupAsGiven = 0;
  static constexpr int kLookupCurrentDirectory = 1;
  static constexpr int kLookupWindowsDirectory = 2;
  static constexpr int kLookupSystemDirectory = 3;

  explicit CVersionInfo(const std::string& fileName);
  virtual ~CVersionInfo() = default;

  bool GetDllVersion(const std::string& fileName, uint32_t& major, uint32_t& minor, uint32_t& build);
  bool GetVersionFromResource(std::string& fileName, int lookupMode, uint32_t& major,
                              uint32_t& minor, uint32_t& build);
  // Puts the folder of the lookup mode and a '/' in front of the name (mode 0
  // leaves it); the result replaces the name and is stored as the path.
  bool PrependDirectory(std::string& fileName, int lookupMode);
  // The "FileVersion" text of the file's version record in a buffer of the
  // calling thread that the next call overwrites; null when there is none.
  // A text longer than 255 characters is cut to 250.
  const char* GetFileVersionText(const std::string& fileName);
  // "1.9.0.1284" / "1, 9, 0, 1284": first, second and fourth number; fewer
  // than four numbers give false.
  static bool ParseDottedVersion(const std::string& text, uint32_t& major, uint32_t& minor,
                                 uint32_t& build);
  static bool ParseCommaVersion(const std::string& text, uint32_t& major, uint32_t& minor,
                                uint32_t& build);

  uint32_t GetMajorVersion() const { return major_; }
  uint32_t GetMinorVersion() const { return minor_; }
  uint32_t GetBuildNumber() const { return build_; }
  bool IsFound() const { return found_; }
  const std::string& GetVersionText() const { return versionText_; }
  const std::string& GetDottedVersionText() const { return dottedVersionText_; }
  const std::string& GetPath() const { return path_; }
  const std::string& GetFileName() const { return fileName_; }

 private:
  uint32_t major_ = 0;
  uint32_t minor_ = 0;
  uint32_t build_ = 0;
  bool found_ = false;
  std::string versionText_;
  std::string dottedVersionText_;
  std::string path_;
  std::string fileName_;
};
