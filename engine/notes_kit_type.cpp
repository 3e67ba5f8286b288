#include "engine/notes_kit_type.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/ini_file.h"
#include "platform/win/path.h"

namespace {

bool IsNotesIniName(const std::string& name) {
  static constexpr char kName[] = "notes.ini";
  if (name.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

// NOTES.INI, its name matched without regard to case, in the program's
// folder, the current folder and then each folder of $PATH.
std::optional<std::string> FindNotesIni() {
  if (const char* given = std::getenv("PICTAVEL_NOTES_INI"); given != nullptr && *given != '\0')
    return std::string(given);
  std::vector<std::string> folders = {pvl::win::ProgramDirectory(), pvl::win::CurrentDirectory()};
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (IsNotesIniName(it->path().filename().string()) && it->is_regular_file(ec))
        return it->path().string();
    }
  }
  return std::nullopt;
}

}  // namespace

int GetNotesKitType() {
  std::optional<std::string> ini = FindNotesIni();
  if (!ini) return 1;
  CIniFile file(ini->c_str());
  return file.GetInt("Notes", "KitType", 1, 10);
}
