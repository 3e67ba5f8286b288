/*
 * Replaces "$(...)" placeholders in stages: line breaks and the temporary folder, then the special
 * folders, then system information, then one registry sequence counter, then one date and time
 * pattern. Each stage stops as soon as no "$(" is left, and values that take time are computed
 * only when their placeholder occurs. After expansion the text can be repaired as a path and its
 * folders created, unless a placeholder outlived the folder rows. The helpers format time stamps,
 * read and write 4-byte registry counters, and apply padding and cutting functions to a variable's
 * value, counting UTF-8 characters rather than bytes.
 */
#include "common/variable_expander.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/number_text.h"
#include "common/path_helpers.h"
#include "common/system_info.h"
#include "common/text_helpers.h"
#include "common/text_utilities.h"

using namespace pvl::win;

namespace {

// Current local calendar fields; tm_year counts from 1900 and tm_mon from 0, so callers add 1900
// and 1.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm fields {};
  ::localtime_r(&now, &fields);
  return fields;
}

// Both forms put 'T' between date and time; only the non-basic one adds '-' in the date and '.' in
// the time.
std::string StampOf(int year, int month, int day, int hour, int minute, int second, bool basic) {
  std::string out;
  FormatString(out, basic ? "%04d%02d%02dT%02d%02d%02d" : "%04d-%02d-%02dT%02d.%02d.%02d", year,
               month, day, hour, minute, second);
  return out;
}

// One special-folder placeholder and the folder id passed to GetSpecialFolder; two placeholders
// may share an id, as PERSONAL_DIR and MY_DOCUMENTS_DIR do.
struct FolderRow {
  const char* placeholder;
  int csidl;
};

// Rows 6 to 39 of the expansion, in their order.
constexpr FolderRow kFolderRows[] = {
    {"$(OS_DIR)", CSIDL_WINDOWS},
    {"$(OS)", CSIDL_WINDOWS},
    {"$(COMMON_TEMPLATES_DIR)", CSIDL_COMMON_TEMPLATES},
    {"$(COMMON_DOCUMENTS_DIR)", CSIDL_COMMON_DOCUMENTS},
    {"$(COMMON_APPDATA_DIR)", CSIDL_COMMON_APPDATA},
    {"$(COMMON_ADMINTOOLS_DIR)", CSIDL_COMMON_ADMINTOOLS},
    {"$(COMMON_STARTMENU_DIR)", CSIDL_COMMON_STARTMENU},
    {"$(COMMON_FAVORITES_DIR)", CSIDL_COMMON_FAVORITES},
    {"$(COMMON_DESKTOP_DIR)", CSIDL_COMMON_DESKTOPDIRECTORY},
    {"$(COMMON_PROGRAMGROUP_DIR)", CSIDL_COMMON_PROGRAMS},
    {"$(COMMON_STARTUP_DIR)", CSIDL_COMMON_STARTUP},
    {"$(PROFILE_DIR)", CSIDL_PROFILE},
    {"$(PERSONAL_DIR)", CSIDL_PERSONAL},
    {"$(NETHOOD_DIR)", CSIDL_NETHOOD},
    {"$(HISTORY_DIR)", CSIDL_HISTORY},
    {"$(ADMINTOOLS_DIR)", CSIDL_ADMINTOOLS},
    {"$(TEMPLATES_DIR)", CSIDL_TEMPLATES},
    {"$(SENDTO_DIR)", CSIDL_SENDTO},
    {"$(RECENT_DIR)", CSIDL_RECENT},
    {"$(PROGRAMGROUP_DIR)", CSIDL_PROGRAMS},
    {"$(PROGRAMFILES_DIR)", CSIDL_PROGRAM_FILES},
    {"$(MY_DOCUMENTS_DIR)", CSIDL_PERSONAL},
    {"$(MY_PHOTOS_DIR)", CSIDL_MYPICTURES},
    {"$(MY_MUSIC_DIR)", CSIDL_MYMUSIC},
    {"$(MY_VIDEOS_DIR)", CSIDL_MYVIDEO},
    {"$(LOCAL_APPDATA_DIR)", CSIDL_LOCAL_APPDATA},
    {"$(INTERNET_CACHE_DIR)", CSIDL_INTERNET_CACHE},
    {"$(FONTS_DIR)", CSIDL_FONTS},
    {"$(FAVORITES_DIR)", CSIDL_FAVORITES},
    {"$(STARTMENU_DIR)", CSIDL_STARTMENU},
    {"$(STARTUP_DIR)", CSIDL_STARTUP},
    {"$(COOKIES_DIR)", CSIDL_COOKIES},
    {"$(DESKTOP_DIR)", CSIDL_DESKTOPDIRECTORY},
    {"$(SYSTEM_DIR)", CSIDL_SYSTEM},
};

// Every stage checks this before each row, so the remaining rows and their costly values are
// skipped once all placeholders are gone.
bool HasPlaceholder(const std::string& text) { return text.find("$(") != std::string::npos; }

// Replaces the placeholder when it occurs; the value is only computed then,
// since some values (the processor's clock, the host's address) take time.
template <typename ValueFunction>
void ReplaceIfPresent(std::string& text, const std::string& placeholder, ValueFunction value) {
  if (text.find(placeholder) != std::string::npos) pvl::ReplaceAll(text, placeholder, value());
}

// Characters, not bytes, are counted and cut, so that a UTF-8 sequence is
// never split.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  // A byte of the form 10xxxxxx continues a UTF-8 sequence, so only lead bytes and single bytes
  // are counted: 'a' followed by a two-byte sequence counts 2.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The byte offset where the character with that index begins.
size_t OffsetOfCharacter(const std::string& text, size_t index) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // An index at or past the character count falls through to the text's size, so FirstCharacters
    // then returns the whole text.
    if (seen++ == index) return i;
  }
  return text.size();
}

std::string FirstCharacters(const std::string& text, size_t n) {
  return text.substr(0, OffsetOfCharacter(text, n));
}

std::string LastCharacters(const std::string& text, size_t n) {
  const size_t count = CharacterCount(text);
  // For n of 0 the offset of character `count` is the text's size, giving an empty result.
  return n >= count ? text : text.substr(OffsetOfCharacter(text, count - n));
}

std::string ApplyFunction(const std::string& function, int n, const std::string& text) {
  // A negative or zero count gives 0, so padding and cutting functions then yield an empty text.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  // The fill is appended and then the first `count` characters are kept, so "abc" with 5 and '.'
  // gives "abc.." and "abcdef" with 3 gives "abc".
  auto leftAligned = [&](char fill) { return FirstCharacters(text + std::string(count, fill), count); };
  // The fill is prepended and then the last `count` characters are kept: "abc" with 5 and ' '
  // gives "  abc".
  auto rightAligned = [&](char fill) { return LastCharacters(std::string(count, fill) + text, count); };
  if (function == "TRAILINGSPACES") return leftAligned(' ');
  if (function == "LEADINGSPACES") return rightAligned(' ');
  if (function == "TRAILINGPERIODS") return leftAligned('.');
  if (function == "LEADINGPERIODS") return rightAligned('.');
  if (function == "LEFT") return FirstCharacters(text, count);
  if (function == "RIGHT") return LastCharacters(text, count);
  if (function == "XMLESCAPE") return EscapeXmlText(text);
  // An unknown function name leaves the text as it was; the caller upper-cases the name before
  // this comparison.
  return text;
}

}  // namespace

namespace pvl {

std::string ApplyDateTimePattern(const std::string& pattern, const std::tm& t) {
  const struct {
    const char* code;
    const char* format;
    int value;
  } codes[] = {
      {"WD", "%d", t.tm_wday},         {"YD", "%d", t.tm_yday},
      {"YYYY", "%04d", t.tm_year + 1900}, {"MM", "%02d", t.tm_mon + 1},
      {"M", "%d", t.tm_mon + 1},       {"DD", "%02d", t.tm_mday},
      {"D", "%d", t.tm_mday},          {"HH", "%02d", t.tm_hour},
      {"H", "%d", t.tm_hour},          {"NN", "%02d", t.tm_min},
      {"N", "%d", t.tm_min},           {"SS", "%02d", t.tm_sec},
      {"S", "%d", t.tm_sec},
  };
  // The order of the table matters: "WD" and "YD" go before "D", and "YYYY", "MM", "DD" and the
  // others before their one-letter forms, so "MM" becomes a two-digit month rather than two
  // one-digit ones. Inserted digits can't match a later letter code.
  std::string result = pattern;
  for (const auto& c : codes) {
    std::string field;
    FormatString(field, c.format, c.value);
    pvl::ReplaceAll(result, c.code, field);
  }
  return result;
}

}  // namespace pvl

std::string WithTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string FormatTimeStamp(const CTime& time, bool basic) {
  return StampOf(time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(), time.GetMinute(),
                 time.GetSecond(), basic);
}

std::string FormatNowStamp(bool basic) {
  const std::tm now = LocalNow();
  return StampOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                 now.tm_sec, basic);
}

uint32_t ReadRegistryDword(const std::string& keyPath, const std::string& valueName,
                           uint32_t defaultValue, HKEY root) {
  HKEY key = nullptr;
  // A key that can't be opened yields the default without touching the value.
  if (RegOpenKeyEx(root, keyPath, KEY_QUERY_VALUE, &key) != kRegSuccess) return defaultValue;
  uint8_t data[4];
  // The buffer starts with the default's bytes, so bytes that a shorter stored value does not
  // overwrite keep the default's bytes.
  std::memcpy(data, &defaultValue, 4);
  uint32_t size = sizeof data;
  const int32_t status = RegQueryValueEx(key, valueName, nullptr, data, &size);
  RegCloseKey(key);
  if (status != kRegSuccess) return defaultValue;
  uint32_t number = 0;
  // Bytes are read little-endian with data[0] the lowest: the bytes 2A 00 00 00 give 42.
  for (int i = 3; i >= 0; --i) number = (number << 8) | data[i];
  return number;
}

void WriteRegistryDword(const std::string& keyPath, const std::string& valueName, uint32_t number,
                        HKEY root) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(root, keyPath, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, &key) !=
      kRegSuccess) {
    return;
  }
  // The number is stored little-endian, lowest byte first, matching what ReadRegistryDword
  // assembles.
  const uint8_t data[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                           static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  RegSetValueEx(key, valueName, REG_DWORD, data, sizeof data);
  RegCloseKey(key);
}

std::string ExtractFunctionArgument(const std::string& text, const std::string& functionName,
                                    const std::string& prefix, const std::string& separator) {
  const std::string key = prefix + functionName + separator;
  const size_t start = text.find(key);
  if (start == std::string::npos) return std::string();
  // The argument ends at the first ')' after the key: "x$(FORMATDATETIME:YYYY-MM)y" gives
  // "YYYY-MM".
  const size_t close = text.find(')', start + key.size());
  if (close == std::string::npos) return std::string();
  return text.substr(start + key.size(), close - start - key.size());
}

int ExpandVariables(std::string& text, bool makeValidPath, bool createFolders,
                    const std::string& countersKey) {
  std::string temp;
  // The temporary folder is fetched before the empty check; 260 is the buffer size passed to
  // GetTempDirectory.
  GetTempDirectory(260, temp);
  if (text.empty()) return 0;

  const std::pair<const char*, std::string> fixedRows[] = {
      {"$(CR)", "\r"},
      {"$(LF)", "\n"},
      {"$(CRLF)", "\r\n"},
      {"$(MYTEMP)", WithTrailingBackslash(temp)},
      {"$(TEMPORARY_DIR)", WithTrailingBackslash(temp)},
  };
  // An early return only ends the replacement stages; path repair and folder creation below still
  // run.
  auto run = [&]() {
    for (const auto& [placeholder, value] : fixedRows) {
      if (!HasPlaceholder(text)) return;
      pvl::ReplaceAll(text, placeholder, value);
    }
    for (const FolderRow& row : kFolderRows) {
      if (!HasPlaceholder(text)) return;
      ReplaceIfPresent(text, row.placeholder,
                       [&] { return WithTrailingBackslash(GetSpecialFolder(row.csidl)); });
    }
    // Whatever placeholder is left, the text no longer names a path.
    if (HasPlaceholder(text)) makeValidPath = createFolders = false;
    // Plain function pointers, called through ReplaceIfPresent only when their placeholder occurs,
    // so for example the processor and the IP address are not queried needlessly.
    const std::pair<const char*, std::string (*)()> infoRows[] = {
        {"$(WINDOWS_USERNAME)", [] { return GetWindowsUserName(); }},
        {"$(WINDOWS_COMPUTER)", [] { return GetWindowsComputerName(); }},
        {"$(WINDOWS_CPUID)", [] { return GetCpuIdHtml(); }},
        {"$(LOCAL_IP_ADDR)", [] { return GetLocalIpAddress(); }},
        {"$(ISO8601_TIMESTAMP)", [] { return FormatNowStamp(false); }},
    };
    for (const auto& [placeholder, value] : infoRows) {
      if (!HasPlaceholder(text)) return;
      ReplaceIfPresent(text, placeholder, value);
    }
    if (!HasPlaceholder(text)) return;
    if (!countersKey.empty()) {
      // Only the first SEQUENCENUMBER name found is counted. With a stored 41, next is 42, 42 is
      // written back, and every "$(SEQUENCENUMBER:name)" with that name becomes "42". A missing
      // value starts from the default 0, giving 1.
      const std::string name = ExtractFunctionArgument(text, "SEQUENCENUMBER", "$(", ":");
      if (!name.empty()) {
        const uint32_t next = ReadRegistryDword(countersKey, name, 0, HKEY_CURRENT_USER) + 1;
        WriteRegistryDword(countersKey, name, next, HKEY_CURRENT_USER);
        pvl::ReplaceAll(text, "$(SEQUENCENUMBER:" + name + ")",
                   std::to_string(static_cast<int32_t>(next)));
      }
    }
    if (!HasPlaceholder(text)) return;
    // As with counters, only the first pattern is used, and each identical form gets the same
    // local time.
    const std::string pattern = ExtractFunctionArgument(text, "FORMATDATETIME", "$(", ":");
    if (!pattern.empty()) {
      pvl::ReplaceAll(text, "$(FORMATDATETIME:" + pattern + ")",
                 pvl::ApplyDateTimePattern(pattern, LocalNow()));
    }
  };
  run();

  // Without createFolders the result stays 1 whatever the expansion left behind.
  int result = 1;
  if (makeValidPath) MakeValidPath(text, false);
  if (createFolders) result = CreateDirectoryForPath(text) ? 1 : 0;
  return result;
}

int ExpandVariablesWithCounters(std::string& text) {
  // Every "#(" is turned into "$(" before expansion, so both lead forms expand; neither path
  // repair nor folder creation is asked for.
  pvl::ReplaceAll(text, "#(", "$(");
  return ExpandVariables(text, false, false, kSequenceCountersKey);
}

void ApplySequenceFormat(std::string& text, int digits, int32_t number) {
  std::string placeholder, value;
  // The placeholder always carries the given digit count, so digits 12 replaces
  // "$(SEQNUM_FRMT_12)" with the plain number, while digits 3 and number 7 give "007".
  FormatString(placeholder, "$(SEQNUM_FRMT_%d)", digits);
  if (digits >= 1 && digits <= 9) {
    FormatString(value, "%0*d", digits, number);
  } else {
    value = std::to_string(number);
  }
  pvl::ReplaceAll(text, placeholder, value);
}

std::string ApplyStringFunctions(const std::string& text, const std::string& variableName,
                                 const std::string& value, char leadCharacter) {
  std::string result = text;
  const std::string lead(1, leadCharacter);
  pvl::ReplaceAll(result, lead + "(" + variableName + ")", value);
  const std::string form = lead + "(" + variableName + ":";
  size_t at = result.find(form);
  while (at != std::string::npos) {
    const size_t close = result.find(')', at);
    if (close == std::string::npos) break;
    // The form without its ')', e.g. "$(NAME:LEFT:3:TRAILINGSPACES:5"; piece 0 holds the lead and
    // name, and the function-and-count pairs follow it.
    const std::string inner = result.substr(at, close - at);
    std::vector<std::string> pieces;
    SplitString(inner, ":", pieces, false, true);
    std::string formatted = value;
    if (pieces.size() >= 3) {
      // Functions apply left to right: value "Hello" with LEFT:3 then TRAILINGSPACES:5 gives "Hel
      // ". A last function without its count is ignored, and with fewer than three pieces the
      // plain value is used.
      for (size_t i = 1; i + 1 < pieces.size(); i += 2) {
        const std::string function = pvl::ToUpperAscii(pieces[i]);
        formatted = ApplyFunction(function, std::atoi(pieces[i + 1].c_str()), formatted);
      }
    }
    // Every copy of this form gets the result; the search goes on behind the
    // first one, so a value holding a form is never expanded again.
    const std::string whole = inner + ")";
    result.replace(at, whole.size(), formatted);
    const size_t resume = at + formatted.size();
    std::string rest = result.substr(resume);
    pvl::ReplaceAll(rest, whole, formatted);
    result = result.substr(0, resume) + rest;
    // The next search starts behind the inserted value, so forms with other functions further on
    // are still found.
    at = result.find(form, resume);
  }
  return result;
}
