// CIniFile reads and writes one profile (INI) file through the private-profile
// rules of platform/win/ini_profile.h: strings of any length, integers in
// bases 2, 8, 10 and 16, booleans, doubles, characters, lists held in one
// value, binary data as upper-case hexadecimal (with point and rectangle
// records), the lines, key names and section names of a file, and copying,
// moving and deleting of sections and keys.
//
// Section and key names are C strings so that null can stand for "none":
// every operation given a null section or key returns 0 (or an empty result)
// without touching the file. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/win_records.h"

class CIniFile {
 public:
  CIniFile() = default;
  explicit CIniFile(const char* path);
  virtual ~CIniFile() = default;

  void SetPath(const char* path);  // null empties it
  // Copies at most size bytes of the path into buffer (NUL-ended when it
  // fits) and returns the path's length; a null buffer asks for the length.
  uint32_t GetPath(char* buffer, uint32_t size) const;
  std::string GetPath() const { return path_; }

  // Strings.
  std::string ReadRaw(const char* section, const char* key, const char* defaultValue) const;
  std::string GetString(const char* section, const char* key, const char* defaultValue = "") const;
  // Copies at most size - 1 bytes and a NUL; returns the bytes copied.
  uint32_t GetString(const char* section, const char* key, char* buffer, uint32_t size,
                     const char* defaultValue = "") const;
  bool WriteString(const char* section, const char* key, const char* text);
  bool AppendString(const char* section, const char* key, const char* text);

  // Numbers and other values (at most 64 characters of the value count).
  int32_t GetInt(const char* section, const char* key, int32_t defaultValue, int base = 10) const;
  uint32_t GetUInt(const char* section, const char* key, uint32_t defaultValue, int base = 10) const;
  bool GetBool(const char* section, const char* key, bool defaultValue) const;
  double GetDouble(const char* section, const char* key, double defaultValue) const;
  char GetChar(const char* section, const char* key, char defaultValue) const;
  bool WriteInt(const char* section, const char* key, int32_t value, int base = 10);
  bool WriteUInt(const char* section, const char* key, uint32_t value, int base = 10);
  bool WriteDouble(const char* section, const char* key, double value, int precision = 0);
  bool WriteBool(const char* section, const char* key, bool value);
  bool WriteChar(const char* section, const char* key, char value);
  bool IncrementInt(const char* section, const char* key, int32_t increment, int base = 10);
  bool IncrementUInt(const char* section, const char* key, uint32_t increment, int base = 10);
  bool IncrementDouble(const char* section, const char* key, double increment, int precision = 0);
  bool ToggleBool(const char* section, const char* key);

  // Lists held in one value. A null delimiter means ","; an empty one keeps
  // the whole value as one element. The buffer form stores a multi-string
  // (each element NUL-ended, one more NUL at the end) and returns the bytes
  // stored; a null buffer asks for the size needed.
  uint32_t ReadList(const char* section, const char* key, char* buffer, uint32_t size,
                    const char* delimiter = nullptr, bool trim = true) const;
  void ReadList(const char* section, const char* key, std::vector<std::string>& items,
                const char* delimiter = nullptr) const;
  bool WriteList(const char* section, const char* key, const std::vector<std::string>& items,
                 int count = -1, const char* delimiter = nullptr);

  // Binary values as two hexadecimal digits per byte.
  uint32_t ReadHexBlock(const char* section, const char* key, void* buffer, uint32_t size,
                        uint32_t offset = 0) const;
  bool WriteHexBlock(const char* section, const char* key, const void* data, uint32_t size);
  bool AppendHexBlock(const char* section, const char* key, const void* data, uint32_t size);
  POINT ReadPointValue(const char* section, const char* key, POINT defaultValue) const;
  RECT ReadRectValue(const char* section, const char* key, RECT defaultValue) const;
  bool WritePointValue(const char* section, const char* key, POINT value);
  bool WriteRectValue(const char* section, const char* key, RECT value);

  // Sections and keys. The buffer forms return multi-strings; a null buffer
  // asks for the size needed.
  uint32_t GetSectionLines(const char* section, char* buffer, uint32_t size) const;
  void GetSectionLines(const char* section, std::vector<std::string>& lines) const;
  uint32_t GetKeyNames(const char* section, char* buffer, uint32_t size) const;
  void GetKeyNames(const char* section, std::vector<std::string>& names) const;
  uint32_t GetSectionNames(char* buffer, uint32_t size) const;
  void GetSectionNames(std::vector<std::string>& names) const;
  bool DeleteSection(const char* section);
  bool DeleteKey(const char* section, const char* key);
  bool SectionExists(const char* section) const;
  bool KeyExists(const char* section, const char* key) const;
  bool CopySection(const char* source, const char* target, bool failIfExists);
  bool CopyKey(const char* sourceSection, const char* sourceKey, const char* targetSection,
               const char* targetKey, bool failIfExists);
  bool MoveSection(const char* source, const char* target, bool failIfExists);
  bool MoveKey(const char* sourceSection, const char* sourceKey, const char* targetSection,
               const char* targetKey, bool failIfExists);

 private:
  // The first 64 characters of the value, as the number readers see it.
  std::string ReadShort(const char* section, const char* key) const;
  bool HasPath() const { return !path_.empty(); }

  std::string path_;
};
