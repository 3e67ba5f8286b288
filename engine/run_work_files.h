// CRunWorkFiles: the work files of one run of the engine - the name of each,
// which of them the run keeps for the user (the LEAVE... options), and the
// removal of everything else the run made when it ends, on every way out.
//
// A run on a document writes its files into a private folder of its own
// (CRunWorkFolder) inside the work folder; kept files move out of it into the
// work folder when the run ends. A processing run has no private folder: its
// few work files are written into the work folder itself, kept ones stay
// there, and the others are removed one by one.
//
// Each file is recorded when the run writes it. A step that is done with a
// file says so (Done), and the file goes at once unless the rules keep it;
// whatever is still recorded when the run ends - Close(), or the owner going
// away on an early return or an exception - is kept or removed by the same
// rules.
#pragma once

#include <string>
#include <vector>

#include "engine/run_work_folder.h"

class CRunWorkFiles {
 public:
  enum class Kind {
    kImportFile,    // the processed picture of a run on a document (LEAVEIMPORTFILE)
    kBase64,        // the picture as Base64 text, "QLPVL.B64"
    kDxlImport,     // the DXL that embeds the picture, "QLPVLImport.dxl" (LEAVEDXLIMPORT)
    kBackupDxl,     // the document as it was, "QLPVL_<note ID>_BACKUP.dxl" (LEAVEDXLBACKUP)
    kTemplatePage,  // an HTML template's page for the web grab, "QLPVL_Snap.htm" (LEAVEHTMLTEMPLATEHTMLFILE)
    kWebGrabHtml,   // the grabbed page's HTML, "QLPVLWebGrab.Htm": always kept
    kScratch,       // a prepared source, a snapshot, a preview: never kept
  };

  // What the LEAVE... options ask the run to keep. The backup DXL is kept
  // only after a successful import (ImportSucceeded).
  struct KeepRules {
    bool importFile = false;
    bool dxlImport = false;
    bool backupDxl = false;
    bool templatePage = false;
  };

  CRunWorkFiles() = default;
  ~CRunWorkFiles() { Close(); }
  CRunWorkFiles(const CRunWorkFiles&) = delete;
  CRunWorkFiles& operator=(const CRunWorkFiles&) = delete;

  // The user's work folder (WORKINGPATH, else the temporary folder).
  void SetWorkFolder(const std::string& folder) { m_workFolder = folder; }
  const std::string& GetWorkFolder() const { return m_workFolder; }
  // Makes the private folder inside the work folder; from then on the run's
  // files are written there. False with the system's reason.
  bool OpenPrivateFolder(std::string& message);
  bool HasPrivateFolder() const { return m_privateFolder.IsOpen(); }
  // Where the run writes its work files: the private folder, else the work
  // folder.
  const std::string& GetFolder() const;
  void SetKeepRules(const KeepRules& rules) { m_rules = rules; }

  // The path of a file of that name in the run's folder.
  std::string PathOf(const std::string& name) const;
  // The path of a work file with a fixed name: every kind but the import
  // file and scratch files; the backup DXL's name holds the note ID.
  std::string PathOf(Kind kind, const std::string& noteIdText = std::string()) const;

  // Records a file the run writes (or is about to write); the path.
  const std::string& Add(Kind kind, const std::string& path);
  // The run is done with the file: it goes now unless the rules keep it.
  void Done(const std::string& path);
  // The file goes now, whatever the rules say: it is partial or unwanted.
  void Discard(const std::string& path);
  // The import succeeded: the backup DXL is kept when the rules ask for it,
  // else it goes now.
  void ImportSucceeded();
  // Hands the file to the user at once: it leaves the private folder for the
  // work folder (under its own name or a free numbered one) and is no longer
  // the run's. Its path now.
  std::string HandOver(const std::string& path);
  // Ends the run: the kept files move out into the work folder (or stay in
  // it), every other file the run recorded is removed, and so is the
  // private folder.
  void Close();

 private:
  struct Entry {
    std::string path;
    Kind kind;
    bool keep;
  };
  bool KeptByRules(Kind kind) const;
  // The entry of the path; null when it is not recorded.
  Entry* Find(const std::string& path);
  void Forget(const std::string& path);

  std::string m_workFolder;
  CRunWorkFolder m_privateFolder;
  KeepRules m_rules;
  std::vector<Entry> m_files;
};
