/*
 * Finds a module file's major, minor and build numbers. The constructor runs GetDllVersion, which
 * first loads the module and calls its exported DllGetVersion. Failing that, it tries each lookup
 * mode in turn: PrependDirectory builds the candidate path, GetFileVersionText reads the version
 * record's text, and the two parsers split it. The last path tried, the version text and its
 * dotted form stay in members for the getters.
 */
#include "common/version_info.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/text_helpers.h"
#include "platform/win/ini_profile.h"
#include "platform/win/module.h"
#include "platform/win/path.h"
#include "platform/win/version_record.h"

namespace {

// The system folder, where shared libraries of the system live:
// $PICTAVEL_SYSTEM_DIR when set, else the multiarch library folder.
std::string SystemDirectory() {
  // A variable that is set but empty is ignored.
  if (const char* dir = std::getenv("PICTAVEL_SYSTEM_DIR"); dir && *dir) return dir;
  const char* multiarch = "/usr/lib/x86_64-linux-gnu";
  return pvl::win::IsDirectory(multiarch) ? multiarch : "/usr/lib";
}

// strtok-style tokens (empty pieces between separators are skipped).
std::vector<std::string> Tokens(const std::string& text, char separator) {
  std::vector<std::string> tokens;
  size_t start = 0;
  // The <= lets a final piece without a trailing separator through; "1..2." gives "1" and "2".
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) tokens.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

bool ParseVersion(const std::string& text, char separator, uint32_t& major, uint32_t& minor,
                  uint32_t& build) {
  std::vector<std::string> tokens = Tokens(text, separator);
  // Only the first, second and fourth numbers are kept; the third is skipped.
  if (tokens.size() < 4) return false;
  // atoi skips leading spaces, so " 9" from "1, 9, 0, 1284" split at commas reads as 9; a piece
  // that is not a number reads as 0.
  major = static_cast<uint32_t>(std::atoi(tokens[0].c_str()));
  minor = static_cast<uint32_t>(std::atoi(tokens[1].c_str()));
  build = static_cast<uint32_t>(std::atoi(tokens[3].c_str()));
  return true;
}

}  // namespace

CVersionInfo::CVersionInfo(const std::string& fileName) {
  // The out-parameters are the members themselves, so a successful lookup fills them directly.
  found_ = GetDllVersion(fileName, major_, minor_, build_);
}

bool CVersionInfo::GetDllVersion(const std::string& fileName, uint32_t& major, uint32_t& minor,
                                 uint32_t& build) {
  fileName_ = fileName;
  pvl::win::Module module;
  if (module.Load(fileName)) {
    if (auto getVersion = module.Function<DLLGETVERSIONPROC>("DllGetVersion")) {
      DLLVERSIONINFO info;
      // Zeroed so that fields the call leaves alone read as 0, with cbSize set as the structure
      // requires.
      std::memset(&info, 0, sizeof info);
      info.cbSize = sizeof info;
      if (getVersion(&info) >= 0) {
        major = info.dwMajorVersion;
        minor = info.dwMinorVersion;
        build = info.dwBuildNumber;
        return true;
      }
    }
  }
  // Each mode starts from a fresh copy of the name, since PrependDirectory rewrites the name in
  // place.
  for (int mode = kLookupAsGiven; mode <= kLookupSystemDirectory; ++mode) {
    std::string name = fileName;
    if (GetVersionFromResource(name, mode, major, minor, build)) return true;
  }
  return false;
}

bool CVersionInfo::GetVersionFromResource(std::string& fileName, int lookupMode, uint32_t& major,
                                          uint32_t& minor, uint32_t& build) {
  if (!PrependDirectory(fileName, lookupMode)) return false;
  const char* text = GetFileVersionText(fileName);
  if (!text) return false;
  versionText_ = text;
  dottedVersionText_ = versionText_;
  // The dotted form drops the spaces, so "1, 9, 0, 1284" becomes "1.9.0.1284"; only one of the two
  // separator forms is replaced.
  pvl::ReplaceAll(dottedVersionText_, versionText_.find(", ") != std::string::npos ? ", " : ". ", ".");
  // Dotted parsing fails on the comma form because it yields a single token, so the comma parser
  // then takes over.
  return ParseDottedVersion(versionText_, major, minor, build) ||
         ParseCommaVersion(versionText_, major, minor, build);
}

bool CVersionInfo::PrependDirectory(std::string& fileName, int lookupMode) {
  std::string dir;
  switch (lookupMode) {
    case kLookupAsGiven:
      path_ = fileName;
      return true;
    case kLookupCurrentDirectory:
      dir = pvl::win::CurrentDirectory();
      break;
    case kLookupWindowsDirectory:
      dir = pvl::win::ProfileDirectory();
      break;
    case kLookupSystemDirectory:
      dir = SystemDirectory();
      break;
    default:
      return false;
  }
  // A folder that cannot be found fails this mode instead of being joined as an empty folder.
  if (dir.empty()) return false;
  fileName = pvl::win::JoinPath(dir, fileName);
  path_ = fileName;
  return true;
}

const char* CVersionInfo::GetFileVersionText(const std::string& fileName) {
  // One buffer per thread, so readers on two threads do not mix texts.
  thread_local char buffer[256];
  std::optional<pvl::win::VersionRecord> record = pvl::win::ReadVersionRecord(fileName);
  if (!record) return nullptr;
  std::optional<std::string> text = record->Text("FileVersion");
  if (!text) return nullptr;
  // n is at most 255, so the terminator at buffer[n] stays inside the 256 bytes.
  size_t n = text->size() > 255 ? 250 : text->size();
  std::memcpy(buffer, text->data(), n);
  buffer[n] = '\0';
  return buffer;
}

bool CVersionInfo::ParseDottedVersion(const std::string& text, uint32_t& major, uint32_t& minor,
                                      uint32_t& build) {
  return ParseVersion(text, '.', major, minor, build);
}

bool CVersionInfo::ParseCommaVersion(const std::string& text, uint32_t& major, uint32_t& minor,
                                     uint32_t& build) {
  return ParseVersion(text, ',', major, minor, build);
}
