/*
 * Manages registry keys through CRegistryKey, which keeps two handles: current_, where every value
 * read and write goes, and lastOpened_, the base from which value paths start. A handle that
 * neither field refers to any more is closed through Release, and the two roots are never closed.
 * Numbers and window records are stored byte by byte in little-endian order, so their layout does
 * not depend on the host. The section and OrDefault helpers open, work and close in one call,
 * while the path helpers first reset current_ to lastOpened_. The free functions at the end open
 * their own keys and close them before returning.
 */
#include "common/registry_key.h"

#include <algorithm>
#include <cstring>

using namespace pvl::win;

namespace {

// Root handles are never passed to RegCloseKey, whichever field holds them.
bool IsRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// Least significant byte first: 0x01020304 is stored as the bytes 04 03 02 01.
void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Rebuilds the value from the highest byte down, the inverse of PutLe32; the caller must make sure
// that four bytes exist at `at`.
uint32_t GetLe32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// Writes 16 bytes in the order left, top, right, bottom; negative coordinates survive the unsigned
// cast and come back through GetRect.
void PutRect(std::string& out, const RECT& r) {
  for (int32_t v : {r.left, r.top, r.right, r.bottom}) PutLe32(out, static_cast<uint32_t>(v));
}

RECT GetRect(const std::string& in, size_t at) {
  return RECT{static_cast<int32_t>(GetLe32(in, at)), static_cast<int32_t>(GetLe32(in, at + 4)),
              static_cast<int32_t>(GetLe32(in, at + 8)), static_cast<int32_t>(GetLe32(in, at + 12))};
}

}  // namespace

CRegistryKey::CRegistryKey(HKEY root) : current_(root) {}

CRegistryKey::CRegistryKey(const std::string& company, const std::string& application, HKEY root)
    : current_(root), company_(company), application_(application) {}

CRegistryKey::~CRegistryKey() {
  Close();
  // Close has cleared current_, but lastOpened_ may still hold a different handle, which is closed
  // here.
  if (lastOpened_ && !IsRoot(lastOpened_)) RegCloseKey(lastOpened_);
}

// Handles that neither field refers to any more are closed, so that a
// long-lived object does not pile up open keys.
void CRegistryKey::Release(HKEY key) {
  if (key && !IsRoot(key) && key != current_ && key != lastOpened_) RegCloseKey(key);
}

void CRegistryKey::SetCurrent(HKEY key) {
  // current_ takes the new key before Release runs, so the old handle is closed unless lastOpened_
  // still holds it.
  HKEY old = current_;
  current_ = key;
  Release(old);
}

void CRegistryKey::SetCurrentAndLast(HKEY key) {
  HKEY oldCurrent = current_, oldLast = lastOpened_;
  current_ = lastOpened_ = key;
  Release(oldCurrent);
  Release(oldLast);
}

bool CRegistryKey::Open(HKEY root, const std::string& subKey) {
  HKEY key = nullptr;
  bool ok = RegOpenKeyEx(root, subKey, KEY_ALL_ACCESS, &key) == kRegSuccess;
  // The sub-key is recorded and the new handle installed even when the open fails.
  lastSubKey_ = subKey;
  SetCurrentAndLast(key);
  return ok;
}

// The key is opened beneath current_, and then it replaces both fields, so the parent handle is
// released once the child is open.
bool CRegistryKey::OpenSubKey(const std::string& subKey) { return Open(current_, subKey); }

bool CRegistryKey::OpenKey(HKEY root, const std::string& subKey) {
  HKEY key = nullptr;
  bool ok = RegOpenKeyEx(root, subKey, KEY_ALL_ACCESS, &key) == kRegSuccess;
  // Unlike Open, lastOpened_ keeps its key, so value paths still start from it.
  SetCurrent(key);
  return ok;
}

bool CRegistryKey::OpenRelative(const std::string& subKey) { return OpenKey(current_, subKey); }

bool CRegistryKey::CreateKey(HKEY root, const std::string& subKey, uint32_t options) {
  HKEY key = nullptr;
  bool ok = RegCreateKeyEx(root, subKey, options, KEY_ALL_ACCESS, &key) == kRegSuccess;
  SetCurrent(key);
  return ok;
}

bool CRegistryKey::CreateSubKey(const std::string& subKey, uint32_t options) {
  return CreateKey(current_, subKey, options);
}

void CRegistryKey::Close() {
  if (!current_) return;
  HKEY key = current_;
  current_ = nullptr;
  // Clearing lastOpened_ when it is the same handle keeps the destructor from closing that handle
  // a second time.
  if (key == lastOpened_) lastOpened_ = nullptr;
  if (!IsRoot(key)) RegCloseKey(key);
}

bool CRegistryKey::DeleteKey(HKEY root, const std::string& subKey) {
  return RegDeleteKey(root, subKey) == kRegSuccess;
}

bool CRegistryKey::DeleteValue(const std::string& name) {
  return RegDeleteValue(current_, name) == kRegSuccess;
}

std::string CRegistryKey::GetSectionPath(const std::string& section) const {
  if (company_.empty() || application_.empty()) return section;
  // With company "Co" and application "App", the section "Window" gives "SOFTWARE\Co\App\Window".
  return "SOFTWARE\\" + company_ + "\\" + application_ + "\\" + section;
}

// Text is stored without a terminating zero; a stored one ends the text.
bool CRegistryKey::WriteString(const std::string& name, const std::string& text) {
  return RegSetValueEx(current_, name, REG_SZ, text.data(), static_cast<uint32_t>(text.size())) ==
         kRegSuccess;
}

bool CRegistryKey::ReadString(const std::string& name, std::string& text) {
  uint32_t type = 0, size = 0;
  // The first query only learns the type and size; the second fills a buffer of that size.
  if (RegQueryValueEx(current_, name, &type, nullptr, &size) != kRegSuccess || type != REG_SZ) {
    return false;
  }
  std::string data(size, '\0');
  if (RegQueryValueEx(current_, name, &type, reinterpret_cast<uint8_t*>(data.data()), &size) !=
          kRegSuccess ||
      type != REG_SZ) {
    return false;
  }
  // Keeps only the bytes that the second query reports it wrote.
  data.resize(size);
  text = data.substr(0, data.find('\0'));
  return true;
}

bool CRegistryKey::WriteDword(const std::string& name, uint32_t value) {
  std::string data;
  PutLe32(data, value);
  return RegSetValueEx(current_, name, REG_DWORD, data.data(), 4) == kRegSuccess;
}

bool CRegistryKey::ReadDword(const std::string& name, uint32_t& value) {
  uint8_t data[4];
  uint32_t type = 0, size = sizeof data;
  // A REG_DWORD of any other size than 4 bytes is refused.
  if (RegQueryValueEx(current_, name, &type, data, &size) != kRegSuccess || type != REG_DWORD ||
      size != 4) {
    return false;
  }
  value = GetLe32(std::string(reinterpret_cast<char*>(data), 4), 0);
  return true;
}

bool CRegistryKey::ValueExists(const std::string& name) {
  // A value of any type counts.
  return RegQueryValueEx(current_, name, nullptr, nullptr, nullptr) == kRegSuccess;
}

bool CRegistryKey::WriteBinary(const std::string& name, const std::string& data) {
  return RegSetValueEx(current_, name, REG_BINARY, data.data(),
                       static_cast<uint32_t>(data.size())) == kRegSuccess;
}

// Reads a REG_BINARY value of at most maxSize bytes (0: any size).
bool CRegistryKey::ReadBinary(const std::string& name, size_t maxSize, std::string& data) {
  auto value = RegGetValue(current_, name);
  if (!value || value->type != REG_BINARY) return false;
  // A value that is too large is refused before `data` is touched, so the caller's buffer keeps
  // its contents.
  if (maxSize && value->data.size() > maxSize) return false;
  data = std::move(value->data);
  return true;
}

bool CRegistryKey::WriteWindowPlacement(const std::string& name, const WINDOWPLACEMENT& wp) {
  std::string data;
  // The layout is flags, showCmd, the minimised x and y, the maximised x and y, then the normal
  // rectangle: ten 4-byte fields, 40 bytes in all.
  PutLe32(data, wp.flags);
  PutLe32(data, wp.showCmd);
  for (int32_t v : {wp.ptMinPosition.x, wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y}) {
    PutLe32(data, static_cast<uint32_t>(v));
  }
  PutRect(data, wp.rcNormalPosition);
  return WriteBinary(name, data);
}

// A record of another size cannot be a placement and is refused rather than
// read partly.
bool CRegistryKey::ReadWindowPlacement(const std::string& name, WINDOWPLACEMENT& wp) {
  std::string data;
  if (!ReadBinary(name, 44, data) || data.size() != 40) return false;
  wp.flags = GetLe32(data, 0);
  wp.showCmd = GetLe32(data, 4);
  wp.ptMinPosition = POINT{static_cast<int32_t>(GetLe32(data, 8)), static_cast<int32_t>(GetLe32(data, 12))};
  wp.ptMaxPosition = POINT{static_cast<int32_t>(GetLe32(data, 16)), static_cast<int32_t>(GetLe32(data, 20))};
  wp.rcNormalPosition = GetRect(data, 24);
  return true;
}

bool CRegistryKey::WriteWindowRect(const std::string& name, const RECT& rect) {
  std::string data;
  PutRect(data, rect);
  return WriteBinary(name, data);
}

bool CRegistryKey::ReadWindowRect(const std::string& name, RECT& rect) {
  std::string data;
  // Exactly the 16 bytes that WriteWindowRect stores are accepted.
  if (!ReadBinary(name, 16, data) || data.size() != 16) return false;
  rect = GetRect(data, 0);
  return true;
}

bool CRegistryKey::WriteObject(const std::string& name, pvl::Serializable& object) {
  pvl::ByteArchive archive;
  object.Serialize(archive);
  // When the archive reports an error, nothing is written.
  return archive.ok() && WriteBinary(name, archive.bytes());
}

bool CRegistryKey::ReadObject(const std::string& name, pvl::Serializable& object) {
  std::string data;
  // A limit of 0 lets a record of any size through.
  if (!ReadBinary(name, 0, data)) return false;
  pvl::ByteArchive archive(std::move(data));
  object.Serialize(archive);
  return archive.ok();
}

bool CRegistryKey::ReadStringOrDefault(const std::string& subKey, const std::string& name,
                                       std::string& text, const std::string& defaultText,
                                       HKEY root) {
  // For HKEY_CURRENT_USER the sub-key is opened beneath the current key, not beneath the root; any
  // other root is opened directly.
  bool opened = root == HKEY_CURRENT_USER ? OpenSubKey(subKey) : Open(root, subKey);
  // When the key does not open, `text` keeps the caller's value, not the default.
  if (opened && !ReadString(name, text)) text = defaultText;
  // Close runs even after a failed open, so the object is left with no current key.
  Close();
  return opened;
}

bool CRegistryKey::ReadDwordOrDefault(const std::string& subKey, const std::string& name,
                                      uint32_t& value, uint32_t defaultValue, HKEY root) {
  bool opened = root == HKEY_CURRENT_USER ? OpenSubKey(subKey) : Open(root, subKey);
  if (opened && !ReadDword(name, value)) value = defaultValue;
  Close();
  return opened;
}

std::string CRegistryKey::ReadSectionString(const std::string& section, const std::string& name,
                                            const std::string& defaultText, HKEY root) {
  std::string text = defaultText;
  // Either a key that does not open or a missing value gives the default.
  if (Open(root, GetSectionPath(section)) && !ReadString(name, text)) text = defaultText;
  Close();
  return text;
}

bool CRegistryKey::WriteSectionString(const std::string& section, const std::string& name,
                                      const std::string& text, HKEY root) {
  // Open does not create the key, so writing into a missing section fails.
  bool ok = Open(root, GetSectionPath(section)) && WriteString(name, text);
  Close();
  return ok;
}

uint32_t CRegistryKey::ReadSectionDword(const std::string& section, const std::string& name,
                                        uint32_t defaultValue, HKEY root) {
  uint32_t value = defaultValue;
  if (Open(root, GetSectionPath(section)) && !ReadDword(name, value)) value = defaultValue;
  Close();
  return value;
}

bool CRegistryKey::WriteSectionDword(const std::string& section, const std::string& name,
                                     uint32_t value, HKEY root) {
  bool ok = Open(root, GetSectionPath(section)) && WriteDword(name, value);
  Close();
  return ok;
}

void CRegistryKey::SplitValuePath(const std::string& path, std::string& keyPart,
                                  std::string& valueName) {
  // Splits at the last backslash: "A\B\Name" gives "A\B" and "Name"; a path without one gives an
  // empty key part.
  size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) {
    keyPart.clear();
    valueName = path;
  } else {
    keyPart = path.substr(0, slash);
    valueName = path.substr(slash + 1);
  }
}

bool CRegistryKey::ValuePathExists(const std::string& path, std::string& valueName) {
  // Each path starts from the last opened key, whatever key OpenRelative or CreateKey left
  // current.
  SetCurrent(lastOpened_);
  std::string keyPart;
  SplitValuePath(path, keyPart, valueName);
  // On success current_ is the key that holds the value, and the caller's next read or write uses
  // it.
  return OpenRelative(keyPart) && ValueExists(valueName);
}

std::string CRegistryKey::ReadStringByPath(const std::string& path, const std::string& defaultText) {
  std::string name, text;
  if (ValuePathExists(path, name) && ReadString(name, text)) return text;
  return defaultText;
}

uint32_t CRegistryKey::ReadDwordByPath(const std::string& path, uint32_t defaultValue) {
  std::string name;
  uint32_t value = 0;
  if (ValuePathExists(path, name) && ReadDword(name, value)) return value;
  return defaultValue;
}

bool CRegistryKey::WriteStringByPath(const std::string& path, const std::string& text, bool create) {
  std::string name, keyPart;
  if (ValuePathExists(path, name)) return WriteString(name, text);
  if (!create) return false;
  SplitValuePath(path, keyPart, name);
  // The missing key part is created beneath the last opened key; CreateKey changes only current_,
  // so later paths still start from lastOpened_.
  return CreateKey(lastOpened_, keyPart, REG_OPTION_NON_VOLATILE) && WriteString(name, text);
}

bool CRegistryKey::WriteDwordByPath(const std::string& path, uint32_t value, bool create) {
  std::string name, keyPart;
  if (ValuePathExists(path, name)) return WriteDword(name, value);
  if (!create) return false;
  SplitValuePath(path, keyPart, name);
  return CreateKey(lastOpened_, keyPart, REG_OPTION_NON_VOLATILE) && WriteDword(name, value);
}

// ---------------------------------------------------------------------------

int32_t ReadRegistryValue(const std::string& subKey, const std::string& valueName, void* buffer,
                          int32_t bufferSize, int32_t* hive) {
  // Only as much of the buffer as it has is cleared.
  if (buffer && bufferSize > 0) std::memset(buffer, 0, static_cast<size_t>(std::min(bufferSize, 4)));
  // The buffer has already been cleared, even when the arguments are then refused.
  if (!hive || *hive < 0 || *hive > 2 || bufferSize < 0) return -1;
  HKEY key = nullptr;
  int32_t found = 0;
  // The fallback to HKEY_LOCAL_MACHINE happens only when the key cannot be opened in
  // HKEY_CURRENT_USER, not when the value is missing there.
  if (*hive != 2 && RegOpenKeyEx(HKEY_CURRENT_USER, subKey, KEY_QUERY_VALUE, &key) == kRegSuccess) {
    found = 1;
  } else if (*hive != 1 &&
             RegOpenKeyEx(HKEY_LOCAL_MACHINE, subKey, KEY_QUERY_VALUE, &key) == kRegSuccess) {
    found = 2;
  }
  if (!found) return -1;
  // In, the size of the buffer; out, the number of bytes the query wrote.
  uint32_t size = static_cast<uint32_t>(bufferSize);
  int32_t rc = RegQueryValueEx(key, valueName, nullptr, static_cast<uint8_t*>(buffer), &size);
  RegCloseKey(key);
  if (rc != kRegSuccess) return -1;
  // The hive used is reported only when the caller asked for either hive with 0.
  if (*hive == 0) *hive = found;
  return static_cast<int32_t>(size);
}

int32_t WriteRegistryString(int32_t hive, uint32_t options, const std::string& subKey,
                            const std::string& valueName, const std::string& text,
                            int32_t textLength) {
  // Any hive other than 1 or 2 gives no root, and nothing is written.
  HKEY root = hive == 1 ? HKEY_CURRENT_USER : hive == 2 ? HKEY_LOCAL_MACHINE : nullptr;
  HKEY key = nullptr;
  if (!root || textLength < 0 ||
      RegCreateKeyEx(root, subKey, options, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) !=
          kRegSuccess) {
    return textLength;
  }
  // Never reads past the text, whatever length the caller gives.
  std::string data = text.substr(0, static_cast<size_t>(textLength));
  // Text "abc" with textLength 5 becomes "abc" padded with zeros to 6 bytes, while textLength 2
  // gives "ab" plus a zero, 3 bytes.
  data.resize(static_cast<size_t>(textLength) + 1, '\0');
  RegSetValueEx(key, valueName, REG_SZ, data.data(), static_cast<uint32_t>(data.size()));
  RegCloseKey(key);
  // The result does not depend on whether RegSetValueEx succeeded.
  return textLength + 1;
}

int32_t DeleteRegistryTree(HKEY root, const std::string& subKey) {
  HKEY key = nullptr;
  // A non-zero error code from the open is returned as it stands.
  if (int32_t rc = RegOpenKeyEx(root, subKey, KEY_ALL_ACCESS, &key)) return rc;
  std::string child;
  // Index 0 is read each time: each pass deletes that child, so the next one takes its place, and
  // the loop ends when none is left.
  while (RegEnumKey(key, 0, &child) == kRegSuccess) {
    if (int32_t rc = DeleteRegistryTree(key, child)) {
      RegCloseKey(key);
      return rc;
    }
  }
  RegCloseKey(key);
  // The key itself is deleted only after all its sub-keys are gone, because DeleteKey needs a key
  // that has no sub-keys.
  return RegDeleteKey(root, subKey);
}
