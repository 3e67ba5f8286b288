// CRegistryKey: one registry key with typed value access (text, 32-bit,
// binary records and serialised objects), "section" access under
// SOFTWARE\<company>\<application>, and access by value path ("key\name").
// Plus three free helpers: read a value from HKEY_CURRENT_USER falling back
// to HKEY_LOCAL_MACHINE, write a text value creating its key, and delete a key
// with all its sub-keys.
//
// Nothing here throws or reports a message: failures are false results (or
// the default, or -1) and leave out-values unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "common/byte_archive.h"
#include "common/win_records.h"
#include "platform/win/registry_store.h"

class CRegistryKey {
 public:
  explicit CRegistryKey(HKEY root = HKEY_CURRENT_USER);
  CRegistryKey(const std::string& company, const std::string& application,
               HKEY root = HKEY_CURRENT_USER);
  virtual ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Keys. Open and OpenSubKey record the sub-key and make the new key both
  // the current and the last opened key; OpenKey, OpenRelative, CreateKey and
  // CreateSubKey change only the current key. A failed open leaves no usable
  // current key.
  bool Open(HKEY root, const std::string& subKey);
  bool OpenSubKey(const std::string& subKey);
  bool OpenKey(HKEY root, const std::string& subKey);
  bool OpenRelative(const std::string& subKey);
  bool CreateKey(HKEY root, const std::string& subKey, uint32_t options);
  bool CreateSubKey(const std::string& subKey, uint32_t options);
  void Close();
  bool DeleteKey(HKEY root, const std::string& subKey);  // the key must have no sub-keys
  bool DeleteValue(const std::string& name);

  void SetCompany(const std::string& company) { company_ = company; }
  void SetApplication(const std::string& application) { application_ = application; }
  // "SOFTWARE\company\application\section", or the section alone when the
  // company or the application is empty.
  std::string GetSectionPath(const std::string& section) const;

  // Values of the current key.
  bool WriteString(const std::string& name, const std::string& text);
  bool ReadString(const std::string& name, std::string& text);
  bool WriteDword(const std::string& name, uint32_t value);
  bool ReadDword(const std::string& name, uint32_t& value);
  bool ValueExists(const std::string& name);
  bool WriteWindowPlacement(const std::string& name, const WINDOWPLACEMENT& placement);
  bool ReadWindowPlacement(const std::string& name, WINDOWPLACEMENT& placement);
  bool WriteWindowRect(const std::string& name, const RECT& rect);
  bool ReadWindowRect(const std::string& name, RECT& rect);
  bool WriteObject(const std::string& name, pvl::Serializable& object);
  bool ReadObject(const std::string& name, pvl::Serializable& object);

  // Open, read (or store the default), close; the result is the open's.
  bool ReadStringOrDefault(const std::string& subKey, const std::string& name, std::string& text,
                           const std::string& defaultText, HKEY root = HKEY_CURRENT_USER);
  bool ReadDwordOrDefault(const std::string& subKey, const std::string& name, uint32_t& value,
                          uint32_t defaultValue, HKEY root = HKEY_CURRENT_USER);

  // By section: open root\GetSectionPath(section), work, close.
  std::string ReadSectionString(const std::string& section, const std::string& name,
                                const std::string& defaultText, HKEY root = HKEY_CURRENT_USER);
  bool WriteSectionString(const std::string& section, const std::string& name,
                          const std::string& text, HKEY root = HKEY_CURRENT_USER);
  uint32_t ReadSectionDword(const std::string& section, const std::string& name,
                            uint32_t defaultValue, HKEY root = HKEY_CURRENT_USER);
  bool WriteSectionDword(const std::string& section, const std::string& name, uint32_t value,
                         HKEY root = HKEY_CURRENT_USER);

  // By value path "key\part\name", relative to the last opened key.
  static void SplitValuePath(const std::string& path, std::string& keyPart,
                             std::string& valueName);
  bool ValuePathExists(const std::string& path, std::string& valueName);
  std::string ReadStringByPath(const std::string& path, const std::string& defaultText);
  uint32_t ReadDwordByPath(const std::string& path, uint32_t defaultValue);
  bool WriteStringByPath(const std::string& path, const std::string& text, bool create);
  bool WriteDwordByPath(const std::string& path, uint32_t value, bool create);

 private:
  bool ReadBinary(const std::string& name, size_t maxSize, std::string& data);
  bool WriteBinary(const std::string& name, const std::string& data);
  void SetCurrent(HKEY key);
  void SetCurrentAndLast(HKEY key);
  void Release(HKEY key);

  HKEY current_ = nullptr;
  HKEY lastOpened_ = nullptr;
  std::string lastSubKey_;
  std::string company_;
  std::string application_;
};

// Reads a value of sub-key into buffer: hive 0 tries HKEY_CURRENT_USER and,
// only when the key cannot be opened there, HKEY_LOCAL_MACHINE, and reports
// in *hive where it read (1 or 2); hive 1 or 2 reads only that hive. The
// first bytes of the buffer (up to 4) are zeroed first. Returns the number of
// bytes read, or -1.
int32_t ReadRegistryValue(const std::string& subKey, const std::string& valueName, void* buffer,
                          int32_t bufferSize, int32_t* hive);
// Writes a REG_SZ value with its terminating zero (hive 1 HKEY_CURRENT_USER,
// 2 HKEY_LOCAL_MACHINE), creating the key. Returns textLength + 1 when the
// key was opened, else textLength.
int32_t WriteRegistryString(int32_t hive, uint32_t options, const std::string& subKey,
                            const std::string& valueName, const std::string& text,
                            int32_t textLength);
// Deletes root\subKey with all its sub-keys; returns a Win32 error code.
int32_t DeleteRegistryTree(HKEY root, const std::string& subKey);
