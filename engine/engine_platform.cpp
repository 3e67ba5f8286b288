#include "engine/engine_platform.h"


#include "common/path_helpers.h"
#include "common/text_helpers.h"
#include "platform/effects/effects_kit.h"
#include "platform/imaging/kit_init.h"
#include "platform/win/message_box.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace pvl::engine {


std::string TempDirectory() {
  std::string folder;
  GetTempDirectory(260, folder);
  return folder;
}

std::optional<std::string> SearchFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return pvl::win::SearchPath(name);
}

void ShowErrorBox(const std::string& text, const std::string& title) { pvl::win::ShowMessageBox(title, text); }

void ClearDrawingObjects() { ::ClearDrawingObjects(); }

void ShutdownKits() {
  IS40_Shutdown();
  ShutdownEffects();
}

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

std::string JoinFilePath(const std::string& folder, const std::string& name) {
  return pvl::win::JoinPath(folder, name);
}

std::string FolderOf(const std::string& path) { return std::string(pvl::win::PathDirectory(path)); }

std::string FileNameOf(const std::string& path) { return std::string(pvl::win::PathFileName(path)); }

}  // namespace pvl::engine
