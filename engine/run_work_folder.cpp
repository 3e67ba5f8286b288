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
  const std::string_view stem = pvl::win::PathStem(name, pvl::win::LeadingDot::kInStem);
  const std::string_view extension = pvl::win::PathExtension(name, pvl::win::LeadingDot::kInStem);
  return std::string(stem) + "_" + std::to_string(n) + std::string(extension);
}

constexpr const char* kFolderPrefix = "QLPVL-run-";
constexpr const char* kOwnerFile = ".owner";
constexpr const char* kPendingOwnerFile = ".owner-new";

// Tries to take the lock of a run folder's owner file; the open, locked
// file when its run is gone, else -1.
int LockIfDead(const std::string& folder, const char* ownerName) {
  const int fd = ::open(pvl::win::JoinPath(folder, ownerName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

// Removes the run folders in workFolder whose run is gone: folders of this
// user, named as ours, holding an owner file whose lock can be taken. The
// lock is held while the folder goes, so a run that is just locking a
// pending owner file finds its folder gone and starts again. A folder left
// empty (its run died between making it and its owner file, or between
// its last two removals) goes too: rmdir never takes a file with it. Any
// other folder is left alone.
void RemoveDeadRunFolders(const std::string& workFolder) {
  namespace fs = std::filesystem;
  const std::string prefix = kFolderPrefix;
  std::error_code ec;
  std::vector<std::string> candidates;
  for (fs::directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    candidates.push_back(it->path().string());
  }
  for (const std::string& folder : candidates) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    int lock = LockIfDead(folder, kOwnerFile);
    if (lock < 0) lock = LockIfDead(folder, kPendingOwnerFile);
    if (lock >= 0) {
      fs::remove_all(folder, ec);
      ::close(lock);
    } else {
      ::rmdir(folder.c_str());
    }
  }
}

// Creates the folder's ".owner" file locked: under a name of its own first,
// so that no other run finds it before the lock is held. -1 with errno set;
// ENOENT when another run took the folder for a dead one meanwhile.
int LockOwnerFile(const std::string& folder) {
  const std::string pending = pvl::win::JoinPath(folder, kPendingOwnerFile);
  const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX) != 0 || ::rename(pending.c_str(), pvl::win::JoinPath(folder, kOwnerFile).c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(pending.c_str());
    errno = error;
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
  std::string path;
  // Another run's clean-up may take a folder that has no owner file yet;
  // a new one is made then.
  for (int attempt = 0;; ++attempt) {
    path = pvl::win::JoinPath(m_workFolder, std::string(kFolderPrefix) + "XXXXXX");
    if (::mkdtemp(path.data()) == nullptr) {
      message = "Cannot create a work folder in '" + m_workFolder + "': " + std::strerror(errno);
      return false;
    }
    m_ownerLock = LockOwnerFile(path);
    if (m_ownerLock >= 0) break;
    const int error = errno;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (error != ENOENT || attempt == 7) {
      message = "Cannot create a work folder in '" + m_workFolder + "': " + std::strerror(error);
      return false;
    }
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
  // The owner file goes last: a run killed half-way through leaves a folder
  // that the next run can still tell for a dead run's.
  const std::string owner = pvl::win::JoinPath(m_path, kOwnerFile);
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(m_path, ec)) entries.push_back(entry.path());
  for (const auto& entry : entries) {
    bool stuck = entry.string() == owner;
    for (const std::string& path : m_stuck) stuck = stuck || entry.string() == path;
    if (!stuck) std::filesystem::remove_all(entry, ec);
  }
  // A kept file that could not move out stays where it is, alone.
  ::unlink(owner.c_str());
  if (m_stuck.empty()) ::rmdir(m_path.c_str());
  m_path.clear();
  m_stuck.clear();
  ::close(m_ownerLock);
  m_ownerLock = -1;
}
