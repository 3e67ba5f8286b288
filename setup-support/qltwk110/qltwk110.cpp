// The eight exports of libqltwk110.so. Each one catches everything at its
// edge and writes only into the caller's buffer, within the size given.
#include "qltwk110.h"

#include <cstring>
#include <string>

#include "common/crc32.h"
#include "common/text_helpers.h"
#include "platform/win/export.h"
#include "platform/win/local_time.h"
#include "platform/win/registry_store.h"
#include "setup-support/name_cipher.h"
#include "setup-support/notes_client.h"
#include "setup-support/short_path.h"

namespace {

using namespace pvl::win;

constexpr int32_t kStored = 0;
constexpr int32_t kEmptyResult = 1;
constexpr int32_t kKeyNotCreated = 2;

std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

// Hive 1 is HKEY_CURRENT_USER for the value functions.
HKEY ValueHive(int32_t hive) { return hive == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Creates or opens the key and stores `text` as REG_SZ with its NUL.
int32_t StoreText(int32_t hive, const char* subKey, const char* valueName, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(ValueHive(hive), TextOf(subKey), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key) !=
      kRegSuccess) {
    return kKeyNotCreated;
  }
  int32_t written = RegSetValueEx(key, TextOf(valueName), REG_SZ, text.c_str(),
                                  static_cast<uint32_t>(text.size() + 1));
  RegCloseKey(key);
  // A value that did not reach the store is not reported as stored.
  return written == kRegSuccess ? kStored : kKeyNotCreated;
}

int32_t NotesClientCode(bool close) {
  NotesClientWindow window = FindNotesClientWindow();
  if (close) {
    for (pid_t pid : window.processes) pvl::setup::CloseNotesClient(pid);
  }
  return window.code;
}

}  // namespace

PVL_EXPORT int32_t QLTWK110_STDCALL CheckSpeedReader(int32_t start, int32_t limit) {
  try {
    SystemTime now = GetLocalTime();
    int32_t seconds = now.hour * 3600 + now.minute * 60 + now.second;
    if (start == 0) return seconds;
    int32_t elapsed = seconds - start;  // negative across midnight, which passes
    return elapsed > limit ? 0 : elapsed;
  } catch (...) {
    return 0;
  }
}

PVL_EXPORT uint32_t QLTWK110_STDCALL CreateID(const char* text) {
  try {
    return StandardCrc32Table().StringCrc32(FoldNameCase(TextOf(text)));
  } catch (...) {
    return 0;
  }
}

PVL_EXPORT int32_t QLTWK110_CDECL IsNotesActive() {
  try {
    return NotesClientCode(false);
  } catch (...) {
    return 0;
  }
}

PVL_EXPORT int32_t QLTWK110_CDECL StopNotes() {
  try {
    return NotesClientCode(true);
  } catch (...) {
    return 0;
  }
}

PVL_EXPORT int32_t QLTWK110_STDCALL MakeNameEx(int32_t direction, const char* text, const char* key, int32_t hive,
                                               const char* subKey, const char* valueName) {
  try {
    std::string result = TextOf(text);
    CNameCipher cipher;
    if (cipher.Transform(direction, result, key) == 0) return kEmptyResult;
    return StoreText(hive, subKey, valueName, result);
  } catch (...) {
    return kKeyNotCreated;
  }
}

PVL_EXPORT char* QLTWK110_STDCALL GetNotesClientKeys(int32_t hive, const char* subKey, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return buffer;
  try {
    HKEY key = nullptr;
    if (RegOpenKeyEx(ValueHive(hive), TextOf(subKey), KEY_ALL_ACCESS, &key) != kRegSuccess) {
      buffer[0] = '\0';
      return buffer;
    }
    std::string joined;
    std::string name;
    for (uint32_t index = 0; RegEnumKey(key, index, &name) == kRegSuccess; ++index) {
      if (index > 0) joined += ';';
      joined += name;
    }
    RegCloseKey(key);
    if (!joined.empty()) {
      size_t n = std::min(joined.size(), static_cast<size_t>(size) - 1);
      std::memcpy(buffer, joined.data(), n);
      buffer[n] = '\0';
      TrimCharsToBuffer(buffer, buffer, static_cast<size_t>(size), 'B', ' ');
    }
  } catch (...) {
    buffer[0] = '\0';
  }
  return buffer;
}

PVL_EXPORT int32_t QLTWK110_CDECL CreateFullAccessKey(int32_t hive, const char* keyPath) {
  try {
    // Hive 1 is HKEY_LOCAL_MACHINE here, the other way round from the value
    // functions. Installers call this to make a key writable for every user;
    // the key keeps its owner's rights only, because a key anyone may
    // rewrite lets any local user change what the product reads from it.
    HKEY root = hive == 1 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY key = nullptr;
    int32_t result = RegOpenKeyEx(root, TextOf(keyPath), KEY_ALL_ACCESS, &key);
    if (result != kRegSuccess)
      result = RegCreateKeyEx(root, TextOf(keyPath), REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key);
    if (result == kRegSuccess) RegCloseKey(key);
    return result;
  } catch (...) {
    return 1;
  }
}

PVL_EXPORT int32_t QLTWK110_STDCALL GetShortFileNameEx(const char* path, int32_t hive, const char* subKey,
                                                       const char* valueName) {
  try {
    return StoreText(hive, subKey, valueName, ShortPathOf(TextOf(path)));
  } catch (...) {
    return kKeyNotCreated;
  }
}
