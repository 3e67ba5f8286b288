#include "notes/lotus_notes_profile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/ini_file.h"
#include "notes/notes_utilities.h"
#include "platform/notes/id_text.h"
#include "platform/win/pending_file.h"
#include "platform/win/search_path.h"

namespace {

// The LN calls here fail the same way whether or not the caller switched
// throwing on: a non-zero status is thrown.
void Check(LNSTATUS status) {
  if (status != 0) throw status;
}

}  // namespace

CLotusNotesProfile::~CLotusNotesProfile() {
  if (m_opened && m_document.IsOpen()) {
    try {
      m_document.Close();
    } catch (LNSTATUS) {
    }
  }
}

void CLotusNotesProfile::SetDatabase(LNDatabase* database) {
  m_database = database;
  m_databaseSet = 1;
}

int CLotusNotesProfile::OpenProfile(const std::string& formName) {
  m_formName = formName;
  if (m_opened || !m_databaseSet || m_database == nullptr) return m_opened;
  // One stored ID and, when its document is gone, one fresh document: a
  // document that cannot be opened right after its creation will not open
  // on a further try either.
  for (int createFlag = 0; createFlag <= 1 && !m_opened; ++createFlag) {
    std::string unidText;
    try {
      unidText = GetProfileUNID(createFlag);
    } catch (LNSTATUS status) {
      char buffer[512];
      LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
      return 0;
    }
    if (unidText.empty()) return 0;
    try {
      UNIVERSALNOTEID unid{};
      ParseUnidText(unidText, unid);
      LNDocument document;
      Check(m_database->GetDocument(unid, &document));
      Check(document.Open());
      m_document = document;
      m_opened = 1;
    } catch (LNSTATUS status) {
      char buffer[512];
      LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
    }
  }
  return m_opened;
}

std::string CLotusNotesProfile::GetProfileUNID(int createFlag) {
  const TIMEDATE replicaId = m_database->GetReplicaID();
  m_iniKeyName = "PVL_PROFILE_UNID_" + pvl::notes::ReplicaText(replicaId);

  const std::string iniPath = pvl::win::FindNotesIni();
  std::error_code ec;
  if (iniPath.empty() || !std::filesystem::is_regular_file(iniPath, ec)) return std::string();
  // A writer of NOTES.INI killed while it renamed its new file into place
  // left a hidden copy beside it.
  pvl::win::RemoveDeadPendingFiles(iniPath);
  CIniFile ini(iniPath.c_str());
  std::string text;
  if (createFlag == 0) text = ini.GetString("Notes", m_iniKeyName.c_str(), "");
  if (text.empty() || createFlag == 1) {
    LNDocument document;
    Check(m_database->CreateDocument(&document, m_formName));
    Check(document.Save(0));
    LNUniversalID unid = document.GetUniversalID();
    document.Close();
    text = unid.GetText().str();
    ini.WriteString("Notes", m_iniKeyName.c_str(), text.c_str());
  }
  return text;
}

int CLotusNotesProfile::GetText(const std::string& itemName, std::string& result, int /*size*/) {
  return GetItemTextOfNote(m_document, itemName, result);
}

double CLotusNotesProfile::GetNumber(const std::string& itemName, double& result) {
  return GetItemNumber(m_document, itemName, result);
}

void CLotusNotesProfile::SetText(const std::string& itemName, const std::string& text) {
  SetItemText(m_document, itemName, text);
}

void CLotusNotesProfile::SetNumber(const std::string& itemName, double number) {
  SetItemNumber(m_document, itemName, number);
}

void CLotusNotesProfile::Save() {
  if (m_opened && m_document.IsOpen()) m_document.Save(0);
}
