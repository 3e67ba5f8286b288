#include "common/file_helpers.h"
#include "engine/run_work_folder.h"
#include "platform/win/path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>


namespace {

// The name with "_<n>" before its extension.
std::string NumberedName(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  return stem + "_" + std::to_string(n) + extension;
}

constexpr const char* kFolderPrefix = "QLPVL-run-";
constexpr const char* kOwnerFile = ".owner";

// Removes the run folders in workFolder whose run is gone: folders of this
// user, named as ours, holding an ".owner" file whose lock can be taken. A
// folder without that file is left alone (its run may be about to lock it,
// or it keeps a file that could not move out).
void RemoveDeadRunFolders(const std::string& workFolder) {
  namespace fs = std::filesystem;
  const std::string prefix = kFolderPrefix;
  std::vector<std::string> dead;
  std::error_code ec;
  for (fs::directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string folder = it->path().string();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int fd = ::open(pvl::win::JoinPath(folder, kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) dead.push_back(folder);
    ::close(fd);
  }
  for (const std::string& folder : dead) std::filesystem::remove_all(folder, ec);
}

// Creates the folder's ".owner" file locked: under a name of its own first,
// so that no other run finds it before the lock is held.
int LockOwnerFile(const std::string& folder) {
  const std::string pending = pvl::win::JoinPath(folder, ".owner-new");
  const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX) != 0 || ::rename(pending.c_str(), pvl::win::JoinPath(folder, kOwnerFile).c_str()) != 0) {
    ::close(fd);
    ::unlink(pending.c_str());
    return -1;
  }
  return fd;
}

}  // namespace

CRunWorkFolder::~CRunWorkFolder() { Close(); }

bool CRunWorkFolder::Create(const std::string& workFolder, std::string& message) {
  Close();
  m_workFolder = workFolder.empty() ? std::string(".") : workFolder;
  RemoveDeadRunFolders(m_workFolder);
  std::string path = pvl::win::JoinPath(m_workFolder, std::string(kFolderPrefix) + "XXXXXX");
  if (::mkdtemp(path.data()) == nullptr) {
    message = "Cannot create a work folder in '" + m_workFolder + "': " + std::strerror(errno);
    return false;
  }
  m_ownerLock = LockOwnerFile(path);
  if (m_ownerLock < 0) {
    message = "Cannot create a work folder in '" + m_workFolder + "': " + std::strerror(errno);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return false;
  }
  m_path = path;
  m_stuck.clear();
  return true;
}

std::string CRunWorkFolder::Keep(const std::string& path) {
  if (m_path.empty() || path.empty() || pvl::win::PathDirectory(path) != m_path) return path;
  if (::access(path.c_str(), F_OK) != 0) return path;
  const std::string name = std::string(pvl::win::PathFileName(path));
  // link() never replaces a file: a taken name is answered with EEXIST.
  for (int n = 0; n < 10000; ++n) {
    const std::string target = pvl::win::JoinPath(m_workFolder, n == 0 ? name : NumberedName(name, n));
    if (::link(path.c_str(), target.c_str()) == 0) {
      RemoveFileQuietly(path);
      return target;
    }
    if (errno != EEXIST) break;
  }
  m_stuck.push_back(path);
  return path;
}

void CRunWorkFolder::Close(const std::vector<std::string>& kept) {
  if (m_path.empty()) return;
  for (const std::string& path : kept) Keep(path);
  std::error_code ec;
  if (m_stuck.empty()) {
    std::filesystem::remove_all(m_path, ec);
  } else {
    // A kept file that could not move out stays where it is, alone.
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ec)) {
      bool stuck = false;
      for (const std::string& path : m_stuck) stuck = stuck || entry.path().string() == path;
      if (!stuck) std::filesystem::remove_all(entry.path(), ec);
    }
  }
  m_path.clear();
  m_stuck.clear();
  ::close(m_ownerLock);
  m_ownerLock = -1;
}
