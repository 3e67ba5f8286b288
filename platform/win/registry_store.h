// The registry: one SQLite file per hive, HKEY_CURRENT_USER.sqlite and
// HKEY_LOCAL_MACHINE.sqlite, in $PICTAVEL_REGISTRY_DIR (default
// $XDG_CONFIG_HOME/pictavel/registry, i.e. ~/.config/pictavel/registry).
//
// The calls mirror the Win32 registry functions closely enough that code
// written against them reads the same: keys are opened into handles, values
// are typed byte blocks, results are Win32 error codes (0 = success).
//
// Rules kept from the Windows registry:
//  - key paths use "\" as separator; key and value names match without regard
//    to case and keep the case they were created with;
//  - creating a key creates every missing key on its path;
//  - a key with sub-keys cannot be deleted by RegDeleteKey;
//  - the value named "" is the key's default value.
// Every write is one SQLite transaction, so several processes may write the
// same hive at once without losing or tearing a value. The store folder is
// resolved on every call that starts from a hive root, so a process (or a
// test) that changes PICTAVEL_REGISTRY_DIR works on the new folder from then
// on; keys opened earlier stay bound to the store they were opened in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Key handles are opaque; the two hive roots are predefined handles that are
// never closed. A handle of a closed key is refused by every call.
using HKEY = struct pvl_registry_key_handle*;
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// Access rights and key options. The store keeps no access lists: every key
// belongs to the user whose store file it is, so rights are accepted and not
// checked, and every key is non-volatile.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_OPTION_VOLATILE = 1;

namespace pvl::win {

// Win32 error codes the registry calls return.
inline constexpr int32_t kRegSuccess = 0;            // ERROR_SUCCESS
inline constexpr int32_t kRegNotFound = 2;           // ERROR_FILE_NOT_FOUND
inline constexpr int32_t kRegAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr int32_t kRegInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr int32_t kRegInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr int32_t kRegMoreData = 234;         // ERROR_MORE_DATA
inline constexpr int32_t kRegNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS
inline constexpr int32_t kRegKeyDeleted = 1018;      // ERROR_KEY_DELETED
inline constexpr int32_t kRegBadDatabase = 1009;     // ERROR_BADDB: the store file cannot be used

// The folder holding the hive files, as the environment says now.
std::string RegistryDirectory();
// The file of one hive root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE), or "".
std::string RegistryHiveFile(HKEY root);

// Opens root\subKey (every piece must exist). An empty subKey opens the key
// itself again as a new handle.
int32_t RegOpenKeyEx(HKEY root, std::string_view subKey, uint32_t access, HKEY* result);
// Opens root\subKey, creating it and every missing key on its path.
// *created (when given) tells whether the key itself was new.
int32_t RegCreateKeyEx(HKEY root, std::string_view subKey, uint32_t options, uint32_t access,
                       HKEY* result, bool* created = nullptr);
int32_t RegCloseKey(HKEY key);

// Win32 buffer form: data may be null to ask for the size; a buffer that is
// too small gives kRegMoreData with the size needed in *size.
int32_t RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, uint8_t* data,
                        uint32_t* size);
int32_t RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const void* data,
                      uint32_t size);
int32_t RegDeleteValue(HKEY key, std::string_view name);
// Deletes root\subKey with its values; refused (kRegAccessDenied) while it
// has sub-keys, as on Windows.
int32_t RegDeleteKey(HKEY root, std::string_view subKey);
// Deletes root\subKey with every sub-key and value in one transaction.
// An empty subKey deletes everything below root but keeps root itself.
int32_t RegDeleteTree(HKEY root, std::string_view subKey);

// Enumeration in name order (without regard to case); kRegNoMoreItems past
// the end.
int32_t RegEnumKey(HKEY key, uint32_t index, std::string* name);
int32_t RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                     std::string* data);

// One value as a byte block.
struct RegValue {
  std::string name;  // as stored
  uint32_t type = REG_NONE;
  std::string data;
};
std::optional<RegValue> RegGetValue(HKEY key, std::string_view name);

// The full path of an open key as stored (with its stored case), hive name
// first: "HKEY_CURRENT_USER\Software\...". Empty for an invalid handle.
std::string RegKeyPath(HKEY key);

// Upper-cases UTF-8 text for comparisons that ignore case (ASCII and every
// other character that has a simple upper-case mapping); invalid bytes stay.
std::string FoldNameCase(std::string_view text);

}  // namespace pvl::win
