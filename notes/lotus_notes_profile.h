// CLotusNotesProfile keeps settings for one database in an ordinary document
// of that database. The document is found again through its universal ID,
// stored in NOTES.INI (section "Notes") under a key made from the database's
// replica ID, so replicas of one database share it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/notes/ln_classes.h"

class CLotusNotesProfile {
 public:
  CLotusNotesProfile() = default;
  virtual ~CLotusNotesProfile();
  CLotusNotesProfile(const CLotusNotesProfile&) = delete;
  CLotusNotesProfile& operator=(const CLotusNotesProfile&) = delete;

  void SetDatabase(LNDatabase* database);

  // 1 when the profile document is open afterwards, else 0. A stored ID
  // whose document is gone is replaced by one fresh document; when that
  // fails too, the call fails.
  int OpenProfile(const std::string& formName);
  // The profile document's universal ID text, creating the document (and
  // writing its ID to NOTES.INI) when there is none or createFlag is set.
  // Empty when NOTES.INI is not found. Notes failures are thrown.
  std::string GetProfileUNID(int createFlag);

  int GetText(const std::string& itemName, std::string& result, int size);
  double GetNumber(const std::string& itemName, double& result);
  void SetText(const std::string& itemName, const std::string& text);
  void SetNumber(const std::string& itemName, double number);
  void Save();

  bool IsOpen() const { return m_opened != 0; }
  const std::string& GetIniKeyName() const { return m_iniKeyName; }

 private:
  int32_t m_databaseSet = 0;
  LNDatabase* m_database = nullptr;
  int32_t m_opened = 0;
  std::string m_formName;
  LNDocument m_document;
  std::string m_iniKeyName;
};
