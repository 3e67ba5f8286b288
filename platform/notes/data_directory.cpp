/*
 * Maps database names onto files. DataDirectory takes the folder from NOTES.INI or from the XDG
 * data location. The other functions split off a server prefix, resolve relative names under that
 * folder, and make paths relative to it again.
 */
#include "platform/notes/data_directory.h"

#include <strings.h>

#include <cstdlib>

#include "platform/win/ini_profile.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"

namespace pvl::notes {

std::string DataDirectory() {
  std::string ini = pvl::win::FindNotesIni();
  if (!ini.empty()) {
    std::string dir = pvl::win::ReadProfileValue(ini, "Notes", "Directory").value_or("");
    if (!dir.empty()) {
      // A relative Directory value is taken as relative to the folder that holds NOTES.INI.
      if (!pvl::win::IsAbsolutePath(dir)) dir = pvl::win::JoinPath(pvl::win::PathDirectory(ini), dir);
      return dir;
    }
    std::string folder(pvl::win::PathDirectory(ini));
    // A NOTES.INI named without a folder gives an empty folder, so the current directory is used.
    return folder.empty() ? pvl::win::CurrentDirectory() : folder;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return pvl::win::JoinPath(xdg, "pictavel/notes");
  const char* home = std::getenv("HOME");
  // With HOME unset the path falls under /tmp.
  return pvl::win::JoinPath(home ? home : "/tmp", ".local/share/pictavel/notes");
}

bool IsLocalServer(const std::string& server) {
  return server.empty() || strcasecmp(server.c_str(), "local") == 0;
}

void SplitNetPath(const std::string& path, std::string* server, std::string* file) {
  // Only the first "!!" splits: "srv!!mail/a.nsf" gives server "srv" and file "mail/a.nsf".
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
  // The trailing slash keeps "/data/notes" from matching "/data/notesX/a". The strict size test
  // answers the directory itself unchanged.
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (absoluteFile.size() > dir.size() && absoluteFile.compare(0, dir.size(), dir) == 0)
    return absoluteFile.substr(dir.size());
  return absoluteFile;
}

}  // namespace pvl::notes
