// CRunWorkFolder: the private folder of one run. It is made fresh and
// exclusively inside the work folder (mode 0700, a name no other run has), so
// the fixed names of a run's work files ("QLPVL.B64", "QLPVLImport.dxl", the
// import file named after its source ...) never meet another run's files or
// the user's own files in the work folder.
//
// When the run ends, the files it was asked to keep move out into the work
// folder under their own name - or, when that is taken, a free one: never
// over an existing file. Everything else goes with the folder.
//
// While the run lives it holds a lock on the folder's ".owner" file; a run
// that was killed cannot remove its folder, so the next run that makes one
// in the same work folder removes every folder of ours whose lock it can
// take.
#pragma once

#include <string>
#include <vector>

class CRunWorkFolder {
 public:
  CRunWorkFolder() = default;
  ~CRunWorkFolder();
  CRunWorkFolder(const CRunWorkFolder&) = delete;
  CRunWorkFolder& operator=(const CRunWorkFolder&) = delete;

  // Removes the folders of dead runs in workFolder, then makes the folder
  // inside it; false with the system's reason.
  bool Create(const std::string& workFolder, std::string& message);
  bool IsOpen() const { return !m_path.empty(); }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetWorkFolder() const { return m_workFolder; }

  // Moves a file of this folder out into the work folder now; its new path.
  // A path outside the folder, or a file that is not there, is answered
  // unchanged; so is one that cannot be moved (it then stays in the folder,
  // which is not removed).
  std::string Keep(const std::string& path);
  // Moves the named files out (as Keep), then removes the folder with
  // everything else in it.
  void Close(const std::vector<std::string>& kept = {});

 private:
  std::string m_workFolder;
  std::string m_path;
  std::vector<std::string> m_stuck;  // kept files that could not move out
  int m_ownerLock = -1;               // the locked ".owner" file, open while the run lives
};
