// pvlreg: the registry store's command-line tool.
//
//   pvlreg query  KEY [NAME]
//   pvlreg add    KEY [NAME TYPE DATA]
//   pvlreg delete KEY [NAME]
//
// KEY starts with HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKCU or HKLM and
// separates its parts with "\". TYPE is REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ,
// REG_DWORD or REG_BINARY. DATA of REG_DWORD is decimal or 0x-hexadecimal,
// of REG_BINARY hexadecimal digits, of REG_MULTI_SZ strings separated by the
// two characters "\0". An empty NAME ("") names the key's default value.
// Exit status: 0 done, 1 failed (key or value missing, store unusable),
// 2 wrong usage.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/registry_store.h"

namespace {

using namespace pvl::win;

constexpr const char* kUsage =
    "usage: pvlreg query  KEY [NAME]\n"
    "       pvlreg add    KEY [NAME TYPE DATA]\n"
    "       pvlreg delete KEY [NAME]\n"
    "KEY begins with HKEY_CURRENT_USER (HKCU) or HKEY_LOCAL_MACHINE (HKLM),\n"
    "its parts separated by a backslash, e.g. HKCU\\Software\\Quenlor\\Pictavel.\n"
    "TYPE: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY.\n";

// Wrong usage: the text goes to stderr and the exit status is 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Any store failure exits 1 after printing the store's return code.
int Fail(const std::string& what, int32_t rc) {
  std::fprintf(stderr, "pvlreg: %s (error %d)\n", what.c_str(), static_cast<int>(rc));
  return 1;
}

// Splits KEY at the first backslash. The head picks the root and is matched after case folding
// against upper-case spellings; the rest is the subkey path. For example, "hkcu\Software\X" gives
// HKEY_CURRENT_USER and "Software\X", while "HKLM" alone gives an empty subkey.
bool SplitRoot(std::string_view key, HKEY* root, std::string* sub) {
  size_t slash = key.find('\\');
  std::string head = FoldNameCase(key.substr(0, slash));
  if (head == "HKEY_CURRENT_USER" || head == "HKCU") {
    *root = HKEY_CURRENT_USER;
  } else if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM") {
    *root = HKEY_LOCAL_MACHINE;
  } else {
    return false;
  }
  *sub = slash == std::string_view::npos ? std::string() : std::string(key.substr(slash + 1));
  return true;
}

struct TypeName {
  const char* name;
  uint32_t type;
};
// REG_NONE is listed so stored values of that type print by name, but Add refuses it as a TYPE
// argument.
constexpr TypeName kTypes[] = {{"REG_SZ", REG_SZ},         {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                               {"REG_MULTI_SZ", REG_MULTI_SZ}, {"REG_DWORD", REG_DWORD},
                               {"REG_BINARY", REG_BINARY},   {"REG_NONE", REG_NONE}};

std::string TypeText(uint32_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  // An unlisted type number n prints as REG_TYPE_n.
  return "REG_TYPE_" + std::to_string(type);
}

// Upper-case digits, high nibble first, so bytes 0x0A 0xFF give "0AFF".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Text values may be stored with or without their closing NUL.
std::string DataText(uint32_t type, const std::string& data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // The text ends at the first NUL, or at the end of the data when no NUL is stored.
      return data.substr(0, data.find('\0'));
    case REG_MULTI_SZ: {
      std::string out;
      size_t pos = 0;
      // Strings are joined with the two characters \0, the same form EncodeData reads. An empty
      // string (two NULs in a row) or the end of the data stops the list, so "a\0b\0\0" prints as
      // a\0b.
      while (pos < data.size() && data[pos] != '\0') {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos) end = data.size();
        if (!out.empty()) out += "\\0";
        out += data.substr(pos, end - pos);
        pos = end + 1;
      }
      return out;
    }
    case REG_DWORD:
      // Four bytes are read little-endian, so 01 00 00 00 prints 0x1; data of any other length
      // shows as hex.
      if (data.size() == 4) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
      }
      return Hex(data);
    default:
      return Hex(data);
  }
}

void PrintValue(const std::string& name, uint32_t type, const std::string& data) {
  std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(),
              TypeText(type).c_str(), DataText(type, data).c_str());
}

// Opens the key read-only. With NAME it prints the key path and that one value; otherwise it
// prints every value, then each subkey's full path, with one blank line before the first subkey.
// Once opened, the key is closed on every path.
int Query(HKEY root, const std::string& sub, const std::string* name) {
  HKEY key = nullptr;
  if (int32_t rc = RegOpenKeyEx(root, sub, KEY_READ, &key)) return Fail("key not found", rc);
  std::string path = RegKeyPath(key);
  int status = 0;
  if (name) {
    std::optional<RegValue> value = RegGetValue(key, *name);
    if (value) {
      std::printf("%s\n", path.c_str());
      PrintValue(value->name, value->type, value->data);
    } else {
      // kRegNotFound is reported as the code because RegGetValue returns no code of its own.
      status = Fail("value not found", kRegNotFound);
    }
  } else {
    std::printf("%s\n", path.c_str());
    std::string valueName, data;
    uint32_t type = 0;
    // Enumeration runs by index until the store returns anything but kRegSuccess.
    for (uint32_t i = 0; RegEnumValue(key, i, &valueName, &type, &data) == kRegSuccess; ++i) {
      PrintValue(valueName, type, data);
    }
    std::string child;
    bool first = true;
    for (uint32_t i = 0; RegEnumKey(key, i, &child) == kRegSuccess; ++i) {
      if (first) std::printf("\n");
      first = false;
      std::printf("%s\\%s\n", path.c_str(), child.c_str());
    }
  }
  RegCloseKey(key);
  return status;
}

bool ParseDword(const std::string& text, std::string* out) {
  // Signs are refused up front because strtoull would accept a leading minus and wrap it to a
  // large value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // The 0x prefix counts only with a digit after it; "0x" alone parses as decimal and fails at the
  // x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  // Trailing junk, overflow and anything above 32 bits fail, so 4294967296 is rejected.
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  out->clear();
  // Stored little-endian, so 0x0102 gives bytes 02 01 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return true;
}

bool ParseHex(const std::string& text, std::string* out) {
  // Two digits per byte, in either case. An odd length fails, an empty string gives empty data,
  // and "0aFF" gives 0A FF.
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Encodes DATA as the bytes stored for TYPE; text values keep their NUL.
bool EncodeData(uint32_t type, const std::string& text, std::string* out) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      *out = text;
      out->push_back('\0');
      return true;
    case REG_MULTI_SZ: {
      out->clear();
      size_t pos = 0;
      // Each \0-separated piece gets its own NUL and the list gets one more. For example, "a\0b"
      // becomes a NUL b NUL NUL, and an empty DATA becomes a single NUL.
      while (pos <= text.size() && !text.empty()) {
        size_t end = text.find("\\0", pos);
        if (end == std::string::npos) end = text.size();
        out->append(text, pos, end - pos);
        out->push_back('\0');
        pos = end + 2;
      }
      out->push_back('\0');
      return true;
    }
    case REG_DWORD:
      return ParseDword(text, out);
    case REG_BINARY:
      return ParseHex(text, out);
    default:
      return false;
  }
}

// rest is either empty (create the key only) or NAME, TYPE, DATA. Type and data are checked before
// the store is touched, so bad input exits 2 with nothing written.
int Add(HKEY root, const std::string& sub, const std::vector<std::string>& rest) {
  uint32_t type = REG_NONE;
  std::string data;
  if (!rest.empty()) {
    bool known = false;
    for (const TypeName& t : kTypes) {
      if (FoldNameCase(rest[1]) == t.name && t.type != REG_NONE) {
        type = t.type;
        known = true;
      }
    }
    if (!known) {
      std::fprintf(stderr, "pvlreg: unknown type %s\n", rest[1].c_str());
      return 2;
    }
    if (!EncodeData(type, rest[2], &data)) {
      std::fprintf(stderr, "pvlreg: data %s does not fit type %s\n", rest[2].c_str(),
                   rest[1].c_str());
      return 2;
    }
  }
  HKEY key = nullptr;
  if (int32_t rc = RegCreateKeyEx(root, sub, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key)) {
    return Fail("cannot create the key", rc);
  }
  int status = 0;
  if (!rest.empty()) {
    // The value is written as encoded, including the NUL for text types.
    int32_t rc = RegSetValueEx(key, rest[0], type, data.data(), static_cast<uint32_t>(data.size()));
    if (rc) status = Fail("cannot write the value", rc);
  }
  RegCloseKey(key);
  return status;
}

int Delete(HKEY root, const std::string& sub, const std::string* name) {
  // Without NAME the whole subtree is deleted; a bare root such as "HKCU" is refused with status
  // 2.
  if (!name) {
    if (sub.empty()) {
      std::fprintf(stderr, "pvlreg: refusing to delete a whole hive\n");
      return 2;
    }
    int32_t rc = RegDeleteTree(root, sub);
    return rc ? Fail("cannot delete the key", rc) : 0;
  }
  HKEY key = nullptr;
  // Deleting a single value opens the key with full access.
  if (int32_t rc = RegOpenKeyEx(root, sub, KEY_ALL_ACCESS, &key)) return Fail("key not found", rc);
  int32_t rc = RegDeleteValue(key, *name);
  RegCloseKey(key);
  return rc ? Fail("cannot delete the value", rc) : 0;
}

}  // namespace

// Help goes to stdout and exits 0; no arguments print usage to stderr and exit 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "/?") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args.size() < 2) return Usage();
  // The verb matches in any case and is compared with upper-case spellings.
  std::string verb = FoldNameCase(args[0]);
  HKEY root = nullptr;
  std::string sub;
  // The root is checked before the verb, so an unknown verb with a bad KEY reports the KEY.
  if (!SplitRoot(args[1], &root, &sub)) {
    std::fprintf(stderr, "pvlreg: %s does not begin with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE\n",
                 args[1].c_str());
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 2, args.end());
  // Each verb takes its own argument counts: query 0 or 1, add 0 or 3, delete 0 or 1. Any other
  // count or verb falls through to usage.
  if (verb == "QUERY" && rest.size() <= 1) return Query(root, sub, rest.empty() ? nullptr : &rest[0]);
  if (verb == "ADD" && (rest.empty() || rest.size() == 3)) return Add(root, sub, rest);
  if (verb == "DELETE" && rest.size() <= 1) {
    return Delete(root, sub, rest.empty() ? nullptr : &rest[0]);
  }
  return Usage();
}
