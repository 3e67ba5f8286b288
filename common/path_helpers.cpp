/*
 * Path helpers for a slash-separated file system. SplitPath breaks a path into root, directory,
 * name and extension, and MakeValidPath and CreateDirectoryForPath use it to clean each piece or
 * to create the directory part. The other helpers fetch the temporary and system folders, follow
 * symbolic links and look names up through pvl::win::SearchPath.
 */
#include "common/path_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/text_helpers.h"
#include "platform/win/path.h"
#include "platform/win/search_path.h"
#include "platform/win/system_folders.h"
#include "platform/win/temp_folder.h"

namespace {

constexpr size_t kMaxNameBytes = 250;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Joins the parts the way a split path goes back together: the root, the
// directory, a separator when both directory and name are there, the name
// and the extension.
std::string JoinParts(bool absolute, const std::string& directory, const std::string& name,
                      const std::string& extension) {
  std::string out = absolute ? "/" : "";
  out += directory;
  if (!directory.empty() && !name.empty()) out += '/';
  out += name;
  if (!extension.empty()) out += "." + extension;
  return out;
}

}  // namespace

void SplitPath(bool is_directory, const std::string& path, std::string& drive,
               std::string& directory, std::string& name, std::string& extension) {
  // Only an absolute path clears drive and skips its leading "/"; for a relative path, drive keeps
  // what the caller passed.
  const bool absolute = pvl::win::IsAbsolutePath(path);
  // The root separator is what follows the "drive"; a relative path has
  // none, so nothing of it is skipped.
  size_t start = 0;
  if (absolute) {
    drive.clear();
    start = 1;
  }
  directory.clear();
  name.clear();
  extension.clear();
  if (is_directory) {
    directory = path.substr(start);
    return;
  }
  size_t last_slash = path.rfind('/');
  std::string file;
  // A slash at or before the start means no directory: "/x" gives file "x" and an empty directory,
  // while "/a/b/c.txt" gives directory "a/b" and file "c.txt".
  if (last_slash == std::string::npos || last_slash < start) {
    file = path.substr(start);
  } else {
    directory = path.substr(start, last_slash - start);
    file = path.substr(last_slash + 1);
  }
  name = pvl::win::PathStem(file);
  std::string_view dotted = pvl::win::PathExtension(file);
  // The first character of the extension view is dropped before it is stored.
  if (!dotted.empty()) dotted.remove_prefix(1);
  extension = dotted;
}

int MakeValidFileName(std::string& component) {
  if (component.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    // Never split a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(component[cut]) & 0xC0) == 0x80) --cut;
    component.resize(cut);
    component += "...";
  }
  int changes = 0;
  std::string out;
  out.reserve(component.size());
  for (char c : component) {
    char r = c;
    switch (c) {
      case '<': r = '('; break;
      case '>': r = ')'; break;
      case ':': r = '-'; break;
      case '"': r = '\''; break;
      case '/': case '\\': case '|': case '?': case '\t': case '\n': case '\a': r = '-'; break;
      default: break;
    }
    if (r != c) {
      ++changes;
    } else if (c >= 1 && c <= 26) {
      ++changes;
      continue;  // other control codes are removed
    }
    out += r;
  }
  component.swap(out);
  return changes;
}

bool MakeValidPath(std::string& path, bool is_directory) {
  std::string drive, directory, name, extension;
  SplitPath(is_directory, path, drive, directory, name, extension);
  std::vector<std::string> pieces;
  SplitString(directory, "/", pieces, false, false);
  int changes = 0;
  for (std::string& piece : pieces) changes += MakeValidFileName(piece);
  changes += MakeValidFileName(name);
  changes += MakeValidFileName(extension);
  // A file directly under the root keeps its root: "/x.txt" stays absolute.
  path = JoinParts(pvl::win::IsAbsolutePath(path), JoinStrings("/", pieces, 0), name, extension);
  return changes > 0;
}

bool CreateDirectoryTree(const std::string& path, std::vector<std::string>* made) {
  if (path.empty()) return false;
  // The search starts at 1 so that a leading "/" is not taken as a prefix. "/a/b" tries "/a" and
  // then "/a/b", parents first, and the last pass uses the whole path.
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string prefix = path.substr(0, pos);
    if (!prefix.empty() && !Exists(prefix)) {
      if (::mkdir(prefix.c_str(), 0777) == 0) {
        if (made) made->push_back(prefix);
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (pos == std::string::npos) break;
  }
  return true;
}

bool CreateDirectoryForPath(const std::string& file_path, std::vector<std::string>* made) {
  std::string drive, directory, name, extension;
  SplitPath(false, file_path, drive, directory, name, extension);
  if (directory.empty()) return true;  // the root or the current folder
  // SplitPath drops the root, so it is put back for an absolute path.
  return CreateDirectoryTree((pvl::win::IsAbsolutePath(file_path) ? "/" : "") + directory, made);
}

int GetTempDirectory(int /*length*/, std::string& out) {
  auto folder = pvl::win::TempFolder();
  out = folder ? *folder : std::string();
  // The trailing slash is removed, except from the root "/" itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  GetLongPathNameOf(out, out);
  return static_cast<int>(out.size());
}

int GetWindowsDirectoryPath(int /*length*/, std::string& out) {
  out = pvl::win::WindowsDirectory();
  return static_cast<int>(out.size());
}

void GetLongPathNameOf(const std::string& path, std::string& out) {
  if (&out != &path) out = path;
}

void GetShortPath(const std::string& path, std::string& out) {
  std::string unquoted;
  for (char c : path) {
    if (c != '"') unquoted += c;
  }
  out = unquoted;
}

std::string ResolveShellLink(const std::string& path) {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // A path that is not a link, or a target that fills the whole buffer and may be cut short, gives
  // back the path unchanged.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return path;
  std::string target(buffer.data(), static_cast<size_t>(n));
  if (pvl::win::IsAbsolutePath(target)) return target;
  std::string dir(pvl::win::PathDirectory(path));
  // A relative target is taken relative to the link's own directory.
  return dir.empty() ? target : pvl::win::JoinPath(dir, target);
}

bool FileExistsOnPath(const std::string& name) { return pvl::win::SearchPath(name).has_value(); }

bool FindFileOnPath(const std::string& name, std::string& out) {
  out.clear();
  auto found = pvl::win::SearchPath(name);
  if (!found) return false;
  out = *found;
  return true;
}
