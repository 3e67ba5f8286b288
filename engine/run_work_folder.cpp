#include "common/file_helpers.h"
#include "engine/run_work_folder.h"
#include "platform/win/path.h"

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

}  // namespace

CRunWorkFolder::~CRunWorkFolder() { Close(); }

bool CRunWorkFolder::Create(const std::string& workFolder, std::string& message) {
  Close();
  m_workFolder = workFolder.empty() ? std::string(".") : workFolder;
  std::string path = pvl::win::JoinPath(m_workFolder, "QLPVL-run-XXXXXX");
  if (::mkdtemp(path.data()) == nullptr) {
    message = "Cannot create a work folder in '" + m_workFolder + "': " + std::strerror(errno);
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
}
