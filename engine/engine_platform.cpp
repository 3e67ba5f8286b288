#include "engine/engine_platform.h"

#include <sys/stat.h>


#include "common/text_helpers.h"
#include "platform/imaging/kit_init.h"
#include "platform/win/message_box.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"
#include "platform/win/temp_folder.h"

namespace pvl::engine {


std::string TempDirectory() { return pvl::win::TempFolder().value_or(std::string()); }

std::optional<std::string> SearchFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return pvl::win::SearchPath(name);
}

void ShowErrorBox(const std::string& text, const std::string& title) { pvl::win::ShowMessageBox(title, text); }

void ClearDrawingObjects() {}

void ShutdownKits() { IS40_Shutdown(); }

std::vector<std::string> SplitPieces(const std::string& text, const std::string& separator, bool keepEmpty,
                                     bool trim) {
  std::vector<std::string> pieces;
  SplitString(text, separator, pieces, keepEmpty, trim);
  return pieces;
}

std::string JoinPieces(const std::string& separator, const std::vector<std::string>& pieces, size_t start) {
  return JoinStrings(separator, pieces, static_cast<int>(start));
}

std::string TrimBlanks(const std::string& text) {
  std::string out;
  TrimStringCopy(text, out, 'B', ' ');
  return out;
}

PathParts SplitFilePath(const std::string& path) {
  PathParts parts;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos) {
    size_t begin = path.empty() || path[0] != '/' ? 0 : 1;
    parts.folder = slash > begin ? path.substr(begin, slash - begin) : std::string();
  }
  size_t dot = name.rfind('.');
  parts.title = dot == std::string::npos ? name : name.substr(0, dot);
  parts.extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return parts;
}

std::string JoinFilePath(const std::string& folder, const std::string& name) {
  return pvl::win::JoinPath(folder, name);
}

std::string FolderOf(const std::string& path) { return std::string(pvl::win::PathDirectory(path)); }

std::string FileNameOf(const std::string& path) { return std::string(pvl::win::PathFileName(path)); }

FileStamps ReadFileStamps(const std::string& path) {
  FileStamps stamps;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    stamps.creation = stamps.lastWrite = std::time(nullptr);
    return stamps;
  }
  stamps.creation = st.st_ctime;
  stamps.lastWrite = st.st_mtime;
  stamps.size = static_cast<uint64_t>(st.st_size);
  return stamps;
}

std::string FormatLocalTime(std::time_t time, const char* format) {
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

}  // namespace pvl::engine
