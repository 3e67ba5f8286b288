/*
 * Builds a fixed temporary file name from a prefix, opens a file through xdg-open when a desktop
 * session and that program are present, and deletes a folder tree depth-first. The helpers in the
 * anonymous namespace check for the display and the program, and clean the prefix so the name
 * stays inside the temporary folder. The prefix is cleaned before it is used both as a folder name
 * and as the name's first three characters.
 */
#include "common/file_utilities.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/path_helpers.h"
#include "platform/win/process.h"

namespace {

// The prefix as one file-name piece: no separators, and never "." or "..".
std::string SafePrefix(const std::string& prefix) {
  std::string piece = prefix;
  MakeValidFileName(piece);
  // MakeValidFileName can still leave "." or "..", which as a folder name would mean the temporary
  // folder itself or its parent. Each character is replaced, so ".." becomes "__".
  if (piece == "." || piece == "..") piece.assign(piece.size(), '_');
  return piece;
}

bool ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string list = path;
  size_t start = 0;
  // The test is "<=" so that the entry after the last colon is also checked. For "/usr/bin:/bin"
  // the loop tries "/usr/bin/xdg-open" and then "/bin/xdg-open". Empty entries, as in "a::b", are
  // skipped.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string MakeTempFileName(bool nameOnly, const std::string& prefix,
                             const std::string& extension) {
  std::string temp;
  GetTempDirectory(255, temp);
  const std::string piece = SafePrefix(prefix);
  if (!piece.empty()) CreateDirectoryForPath(temp + "/" + piece + "/dummy.txt");
  // The system's temporary name: up to three characters of the prefix, the
  // unique number in hexadecimal and ".TMP", in the temporary folder itself.
  const std::string tempName = temp + "/" + piece.substr(0, 3) + "1.TMP";
  std::string drive, directory, name, ext;
  SplitPath(false, tempName, drive, directory, name, ext);
  if (!extension.empty()) ext = extension;
  if (nameOnly) return name + "." + ext;
  return "/" + directory + "/" + name + "." + ext;
}

bool OpenWithAssociatedProgram(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // Programs for file types belong to the desktop: without one there is
  // nothing to open the file with.
  if (!HasDisplay() || !ProgramOnPath("xdg-open")) return false;
  pvl::win::ProcessOptions options;
  options.wait = false;
  options.silence_output = true;
  // With wait off, the result only tells whether the process started, not what xdg-open did with
  // the file.
  return pvl::win::RunProcess({"xdg-open", path}, options).started();
}

bool IsDotOrDotDot(const std::string& fileName) { return fileName == "." || fileName == ".."; }

bool DeleteFolderTree(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return false;
  for (;;) {
    // readdir returns null both at the end of the listing and on error, so errno is cleared before
    // each call and checked after the loop to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (IsDotOrDotDot(name)) continue;
    const std::string child = path + "/" + name;
    struct stat info {};
    // lstat rather than stat, so a link to a folder counts as a link and is unlinked instead of
    // descended into.
    if (::lstat(child.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      if (!DeleteFolderTree(child)) return false;
    } else {
      // A file without the owner's write bit gets that bit before it is unlinked. Links are
      // skipped because chmod would change the file they point to.
      if ((info.st_mode & S_IWUSR) == 0 && !S_ISLNK(info.st_mode)) {
        ::chmod(child.c_str(), info.st_mode | S_IWUSR);
      }
      if (::unlink(child.c_str()) != 0) return false;
    }
  }
  if (errno != 0) return false;
  // The listing is closed before rmdir so that the folder is no longer held open when it is
  // removed.
  dir.reset();
  return ::rmdir(path.c_str()) == 0;
}
