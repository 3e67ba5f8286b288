#include "platform/notes/data_directory.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>

#include "platform/win/ini_profile.h"
#include "platform/win/path.h"

namespace pvl::notes {
namespace {

std::string FindIniIn(const std::string& dir) {
  if (dir.empty()) return {};
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, "notes.ini") == 0) {
      std::string p = pvl::win::JoinPath(dir, e->d_name);
      if (pvl::win::IsRegularFile(p)) {
        found = p;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::string NotesIniPath() {
  if (const char* env = std::getenv("PICTAVEL_NOTES_INI"); env && *env) return env;
  std::string p = FindIniIn(pvl::win::ProgramDirectory());
  if (p.empty()) p = FindIniIn(pvl::win::CurrentDirectory());
  if (p.empty()) {
    if (const char* path = std::getenv("PATH")) {
      std::string all = path;
      size_t start = 0;
      while (p.empty() && start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        p = FindIniIn(all.substr(start, end - start));
        start = end + 1;
      }
    }
  }
  return p;
}

std::string DataDirectory() {
  std::string ini = NotesIniPath();
  if (!ini.empty()) {
    std::string dir = pvl::win::ReadProfileValue(ini, "Notes", "Directory").value_or("");
    if (!dir.empty()) {
      if (!pvl::win::IsAbsolutePath(dir)) dir = pvl::win::JoinPath(pvl::win::PathDirectory(ini), dir);
      return dir;
    }
    std::string folder(pvl::win::PathDirectory(ini));
    return folder.empty() ? pvl::win::CurrentDirectory() : folder;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return pvl::win::JoinPath(xdg, "pictavel/notes");
  const char* home = std::getenv("HOME");
  return pvl::win::JoinPath(home ? home : "/tmp", ".local/share/pictavel/notes");
}

bool IsLocalServer(const std::string& server) {
  return server.empty() || strcasecmp(server.c_str(), "local") == 0;
}

void SplitNetPath(const std::string& path, std::string* server, std::string* file) {
  size_t sep = path.find("!!");
  if (sep == std::string::npos) {
    server->clear();
    *file = path;
  } else {
    *server = path.substr(0, sep);
    *file = path.substr(sep + 2);
  }
}

std::string ResolveDatabaseFile(const std::string& file) {
  if (pvl::win::IsAbsolutePath(file)) return file;
  return pvl::win::JoinPath(DataDirectory(), file);
}

std::string RelativeToDataDirectory(const std::string& absoluteFile) {
  std::string dir = DataDirectory();
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (absoluteFile.size() > dir.size() && absoluteFile.compare(0, dir.size(), dir) == 0)
    return absoluteFile.substr(dir.size());
  return absoluteFile;
}

}  // namespace pvl::notes
