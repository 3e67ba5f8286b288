/*
 * Records each file a run writes as an entry of path, kind and keep flag, and keeps or removes it
 * by the rules set beforehand. Add registers a path, Done and ImportSucceeded settle a file early,
 * HandOver takes it off the list, and Close settles whatever remains. Paths come from GetFolder,
 * so OpenPrivateFolder must come before PathOf for names to land in the private folder; once that
 * folder is open, unkept files are left for its own removal rather than deleted one by one.
 */
#include "engine/run_work_files.h"

#include <algorithm>

#include "common/file_helpers.h"
#include "platform/win/path.h"

bool CRunWorkFiles::OpenPrivateFolder(std::string& message) {
  return m_privateFolder.Create(m_workFolder, message);
}

const std::string& CRunWorkFiles::GetFolder() const {
  return m_privateFolder.IsOpen() ? m_privateFolder.GetPath() : m_workFolder;
}

std::string CRunWorkFiles::PathOf(const std::string& name) const {
  return pvl::win::JoinPath(GetFolder(), name);
}

// Import and scratch files have no fixed name and get an empty path; a note ID "1A2" gives
// "QLPVL_1A2_BACKUP.dxl".
std::string CRunWorkFiles::PathOf(Kind kind, const std::string& noteIdText) const {
  switch (kind) {
    case Kind::kBase64: return PathOf("QLPVL.B64");
    case Kind::kDxlImport: return PathOf("QLPVLImport.dxl");
    case Kind::kBackupDxl: return PathOf("QLPVL_" + noteIdText + "_BACKUP.dxl");
    case Kind::kTemplatePage: return PathOf("QLPVL_Snap.htm");
    case Kind::kWebGrabHtml: return PathOf("QLPVLWebGrab.Htm");
    case Kind::kImportFile:
    case Kind::kScratch: break;
  }
  return std::string();
}

bool CRunWorkFiles::KeptByRules(Kind kind) const {
  switch (kind) {
    case Kind::kImportFile: return m_rules.importFile;
    case Kind::kDxlImport: return m_rules.dxlImport;
    case Kind::kTemplatePage: return m_rules.templatePage;
    // The backup DXL is not kept here: only the keep flag that ImportSucceeded sets keeps it.
    case Kind::kWebGrabHtml: return true;
    case Kind::kBase64:
    case Kind::kBackupDxl:
    case Kind::kScratch: break;
  }
  return false;
}

CRunWorkFiles::Entry* CRunWorkFiles::Find(const std::string& path) {
  auto it = std::find_if(m_files.begin(), m_files.end(), [&](const Entry& entry) { return entry.path == path; });
  return it == m_files.end() ? nullptr : &*it;
}

void CRunWorkFiles::Forget(const std::string& path) {
  std::erase_if(m_files, [&](const Entry& entry) { return entry.path == path; });
}

const std::string& CRunWorkFiles::Add(Kind kind, const std::string& path) {
  // Adding a recorded path again changes its kind but keeps its keep flag, so no path is listed
  // twice.
  if (Entry* entry = Find(path)) {
    entry->kind = kind;
    return entry->path;
  }
  m_files.push_back(Entry{path, kind, false});
  return m_files.back().path;
}

void CRunWorkFiles::Done(const std::string& path) {
  const Entry* entry = Find(path);
  // An unrecorded path is left alone.
  if (entry == nullptr || entry->keep || KeptByRules(entry->kind)) return;
  Discard(path);
}

void CRunWorkFiles::Discard(const std::string& path) {
  if (Find(path) == nullptr) return;
  RemoveFileQuietly(path);
  Forget(path);
}

void CRunWorkFiles::ImportSucceeded() {
  // Paths are gathered first because Discard erases from m_files, which would break the loop.
  std::vector<std::string> dropped;
  for (Entry& entry : m_files) {
    if (entry.kind != Kind::kBackupDxl) continue;
    if (m_rules.backupDxl)
      entry.keep = true;
    else
      dropped.push_back(entry.path);
  }
  for (const std::string& path : dropped) Discard(path);
}

std::string CRunWorkFiles::HandOver(const std::string& path) {
  if (Find(path) == nullptr) return path;
  Forget(path);
  // Forgotten first so Close never removes it; without a private folder the file already sits in
  // the work folder.
  return m_privateFolder.IsOpen() ? m_privateFolder.Keep(path) : path;
}

void CRunWorkFiles::Close() {
  std::vector<std::string> kept;
  for (const Entry& entry : m_files) {
    if (entry.keep || KeptByRules(entry.kind))
      kept.push_back(entry.path);
    else if (!m_privateFolder.IsOpen())
      RemoveFileQuietly(entry.path);
  }
  m_files.clear();
  // The files left in the private folder go with it.
  m_privateFolder.Close(kept);
}
