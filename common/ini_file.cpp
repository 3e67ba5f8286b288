/*
 * Implements CIniFile on top of the pvl::win profile calls, keeping no state but the file path.
 * Every typed reader goes through ReadRaw, which returns the stored text or a default. Every
 * writer ends in WriteString or a direct profile call. Numbers, booleans, characters and doubles
 * are parsed from at most the first 64 characters of a value. Binary data and point or rectangle
 * records are stored as upper-case hex text, with 32-bit fields in little-endian byte order. The
 * buffer-returning calls share one multi-string layout built by StoreMultiString, where a null
 * buffer asks for the size; moves delete the source only after the copy succeeded.
 */
#include "common/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text_helpers.h"
#include "platform/win/ini_profile.h"
#include "platform/win/registry_store.h"

namespace {

using pvl::win::FoldNameCase;

// Default handed to ReadRaw by KeyExists: a key counts as present whenever the read returns any
// text other than this one string.
constexpr const char* kMissingKeyMarker = "{63788286-AE30-4D6B-95DF-3B451C1C79F9}";

// Both sides go through FoldNameCase before comparing, so section and key names that differ only
// in case count as the same.
bool SameText(const char* a, const char* b) { return FoldNameCase(a) == FoldNameCase(b); }

// Any base other than 2, 8 or 16 falls back to 10; e.g. 0, 3 or 36 all give 10.
int NormalBase(int base) { return base == 2 || base == 8 || base == 16 ? base : 10; }

// strtoul as a 32-bit C library has it: blanks skipped, a sign (a minus
// negates), "0x" accepted in base 16, stop at the first non-digit; a
// magnitude beyond 32 bits gives 0xFFFFFFFF.
uint32_t ParseUnsigned(const std::string& text, int base) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Only one sign is taken; a second sign stops the digit loop at once, so "--5" yields 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The prefix is skipped only in base 16; the i + 1 check keeps text[i + 1] inside the string
  // when the value is a lone 0.
  if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Letters map to 10..35, so the base test stops on any digit too large for the base, e.g. 'g'
    // (16) in base 16 or '8' in base 8; other characters map to 99 and always stop.
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Clamping after each step keeps the 64-bit product from overflowing, since 0xFFFFFFFF times
    // 16 plus 35 still fits.
    if (value > 0xFFFFFFFFull) overflow = true, value = 0xFFFFFFFFull;
  }
  // Overflow wins over the sign: "-4294967296" returns 0xFFFFFFFF, not its negation.
  if (overflow) return 0xFFFFFFFFu;
  uint32_t v = static_cast<uint32_t>(value);
  // Negation wraps in 32 bits: " -0x1F" in base 16 skips the blank, takes the sign, skips 0x,
  // reads 31 and returns 0xFFFFFFE1, which GetInt casts to -31.
  return negative ? 0u - v : v;
}

// Base 2 has no leading zeros (5 gives "101", 0 gives "0"), base 8 uses %o, base 16 is upper case
// (255 gives "FF"), any other base is decimal.
std::string UnsignedText(uint32_t value, int base) {
  char buf[72];
  switch (NormalBase(base)) {
    case 2: {
      std::string bits;
      // Bits are scanned from the top, and a 0 is appended only after the first 1, which drops the
      // leading zeros.
      for (int i = 31; i >= 0; --i) {
        if (!bits.empty() || (value >> i) & 1u) bits += ((value >> i) & 1u) ? '1' : '0';
      }
      return bits.empty() ? "0" : bits;
    }
    case 8:
      std::snprintf(buf, sizeof buf, "%o", value);
      return buf;
    case 16:
      std::snprintf(buf, sizeof buf, "%X", value);
      return buf;
    default:
      std::snprintf(buf, sizeof buf, "%u", value);
      return buf;
  }
}

// A positive precision sets the digits after the point (1.5 at 2 gives "1.50"); zero or negative
// uses %f's six digits ("1.500000").
std::string DoubleText(double value, int precision) {
  char buf[512];
  if (precision > 0) {
    std::snprintf(buf, sizeof buf, "%.*f", precision, value);
  } else {
    std::snprintf(buf, sizeof buf, "%f", value);
  }
  return buf;
}

// Stores strings as a multi-string: each piece with its NUL while room is
// left (a piece that does not fit whole is cut), then the final NUL. Returns
// the bytes stored, or with a null buffer the bytes needed.
uint32_t StoreMultiString(const std::vector<std::string>& items, char* buffer, uint32_t size) {
  // Size query: one byte per character, one NUL per piece and the final NUL; {"ab", "cde"} needs 3
  // + 4 + 1 = 8.
  if (!buffer) {
    size_t needed = 1;
    for (const std::string& s : items) needed += s.size() + 1;
    return static_cast<uint32_t>(needed);
  }
  // With no room even for the final NUL, nothing is written and 0 is returned.
  if (size == 0) return 0;
  uint32_t pos = 0;
  for (const std::string& s : items) {
    // Room for at least one character, the piece's NUL and the final NUL.
    if (size - pos < 3) break;
    // Each piece leaves pos at most size - 1, so the final NUL always fits. {"ab", "cde"} into 6
    // bytes stores "ab\0", then room 1 gives "c\0", then the final NUL: 6 is returned.
    uint32_t room = size - pos - 2;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), room));
    std::memcpy(buffer + pos, s.data(), n);
    pos += n;
    buffer[pos++] = '\0';
  }
  buffer[pos++] = '\0';
  return pos;
}

// Splits on the whole delimiter string, so "a;;b" on ";;" gives two pieces. Empty pieces are
// dropped: "a, ,b" on "," with trim gives {"a", "b"}, and an empty value gives none.
std::vector<std::string> SplitList(const std::string& value, const char* delimiter, bool trim) {
  std::string delim = delimiter ? delimiter : ",";
  std::vector<std::string> pieces;
  auto add = [&](std::string piece) {
    if (trim) piece = std::string(pvl::Trim(piece, pvl::kBlanksAndLineEnds));
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  // An empty delimiter would make find match at every position without advancing, so the whole
  // value is kept as the one piece.
  if (delim.empty()) {
    add(value);
    return pieces;
  }
  size_t start = 0;
  for (size_t at; (at = value.find(delim, start)) != std::string::npos; start = at + delim.size()) {
    add(value.substr(start, at - start));
  }
  // The text after the last delimiter, or the whole value when none was found.
  add(value.substr(start));
  return pieces;
}

// Takes the trimmed text before the first '=' of each line. Lines with no '=', starting with '=',
// or whose name trims to nothing (e.g. "  =x") are skipped.
std::vector<std::string> KeyNamesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name(pvl::Trim(std::string_view(line).substr(0, eq), pvl::kBlanksAndLineEnds));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two upper-case digits per byte, high nibble first: bytes 0x3C 0x05 give "3C05".
std::string HexText(const void* data, uint32_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2u);
  const auto* p = static_cast<const unsigned char*>(data);
  for (uint32_t i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Stores v as four bytes, lowest first: -2 becomes FE FF FF FF, written by HexText as "FEFFFFFF".
void PutLe32(unsigned char* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

// Inverse of PutLe32: the bytes are shifted in from the last to the first, so FE FF FF FF gives
// back -2.
int32_t GetLe32(const unsigned char* in) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return static_cast<int32_t>(v);
}

}  // namespace

CIniFile::CIniFile(const char* path) { SetPath(path); }

// With an empty path, HasPath fails: readers return defaults and writers return false.
void CIniFile::SetPath(const char* path) { path_ = path ? path : ""; }

// The NUL is copied only when size exceeds the path's length; otherwise size bytes are copied with
// no NUL. The return value does not count the NUL.
uint32_t CIniFile::GetPath(char* buffer, uint32_t size) const {
  if (buffer && size) {
    size_t n = std::min<size_t>(path_.size() + 1, size);
    std::memcpy(buffer, path_.c_str(), n);
  }
  return static_cast<uint32_t>(path_.size());
}

std::string CIniFile::ReadRaw(const char* section, const char* key, const char* defaultValue) const {
  std::string def = defaultValue ? defaultValue : "";
  // Null names or an empty path give the default as passed, trailing blanks kept.
  if (!section || !key || !HasPath()) return def;
  // A found key returns its text even when that text is empty; only a missing key falls through to
  // the default.
  if (auto value = pvl::win::ReadProfileValue(path_, section, key)) return *value;
  // A missing key reads as the default without its trailing blanks.
  while (!def.empty() && def.back() == ' ') def.pop_back();
  return def;
}

std::string CIniFile::GetString(const char* section, const char* key, const char* defaultValue) const {
  return ReadRaw(section, key, defaultValue);
}

uint32_t CIniFile::GetString(const char* section, const char* key, char* buffer, uint32_t size,
                             const char* defaultValue) const {
  // A null or zero-size buffer gets nothing and 0, even with a default to give.
  if (!buffer || size == 0) return 0;
  std::string value = ReadRaw(section, key, defaultValue);
  // Truncated to size - 1: "hello" into 4 bytes stores "hel" and returns 3.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(value.size(), size - 1));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n;
}

bool CIniFile::WriteString(const char* section, const char* key, const char* text) {
  if (!section || !key || !HasPath()) return false;
  // A null text writes an empty value rather than removing the key; DeleteKey is the call that
  // passes null.
  return pvl::win::WritePrivateProfileString(section, key, text ? text : "", path_.c_str());
}

bool CIniFile::AppendString(const char* section, const char* key, const char* text) {
  if (!text) return false;
  // The current value, empty when the key is missing, is read and rewritten with text appended, so
  // appending "A" then "B" leaves "AB".
  std::string value = ReadRaw(section, key, "") + text;
  return WriteString(section, key, value.c_str());
}

std::string CIniFile::ReadShort(const char* section, const char* key) const {
  // Number readers see at most 64 characters; longer text is cut before parsing.
  return ReadRaw(section, key, "").substr(0, 64);
}

int32_t CIniFile::GetInt(const char* section, const char* key, int32_t defaultValue, int base) const {
  std::string text = ReadShort(section, key);
  // Only an empty value gives the default; text with no digits, such as "abc", parses as 0.
  if (text.empty()) return defaultValue;
  // Parsed as unsigned and cast, so "4294967295" and "-1" both read as -1, as does any magnitude
  // past 32 bits.
  return static_cast<int32_t>(ParseUnsigned(text, NormalBase(base)));
}

uint32_t CIniFile::GetUInt(const char* section, const char* key, uint32_t defaultValue, int base) const {
  std::string text = ReadShort(section, key);
  if (text.empty()) return defaultValue;
  return ParseUnsigned(text, NormalBase(base));
}

bool CIniFile::GetBool(const char* section, const char* key, bool defaultValue) const {
  std::string text = ReadShort(section, key);
  if (text.empty()) return defaultValue;
  std::string upper = FoldNameCase(text);
  // Apart from TRUE or YES after FoldNameCase, the text is read as a decimal integer: "2" is true,
  // while "no", "false" and "0x1" read as 0 and give false.
  if (upper == "TRUE" || upper == "YES") return true;
  return std::strtol(text.c_str(), nullptr, 10) != 0;
}

double CIniFile::GetDouble(const char* section, const char* key, double defaultValue) const {
  std::string text = ReadShort(section, key);
  if (text.empty()) return defaultValue;
  // Text that strtod cannot read gives 0.0, not the default.
  return std::strtod(text.c_str(), nullptr);
}

char CIniFile::GetChar(const char* section, const char* key, char defaultValue) const {
  std::string text = ReadShort(section, key);
  // Only the first character of the stored text counts: "xyz" reads as 'x'.
  return text.empty() ? defaultValue : text[0];
}

bool CIniFile::WriteInt(const char* section, const char* key, int32_t value, int base) {
  // Base 10 writes signed decimal. Other bases write the 32-bit two's-complement pattern: -1 in
  // base 16 becomes "FFFFFFFF", which GetInt in base 16 reads back as -1.
  if (NormalBase(base) == 10) return WriteString(section, key, std::to_string(value).c_str());
  return WriteString(section, key, UnsignedText(static_cast<uint32_t>(value), base).c_str());
}

bool CIniFile::WriteUInt(const char* section, const char* key, uint32_t value, int base) {
  return WriteString(section, key, UnsignedText(value, base).c_str());
}

bool CIniFile::WriteDouble(const char* section, const char* key, double value, int precision) {
  return WriteString(section, key, DoubleText(value, precision).c_str());
}

bool CIniFile::WriteBool(const char* section, const char* key, bool value) {
  // Written as "1" or "0", which GetBool reads back through strtol.
  return WriteString(section, key, value ? "1" : "0");
}

bool CIniFile::WriteChar(const char* section, const char* key, char value) {
  // A NUL value makes an empty string and so writes an empty value.
  const char text[2] = {value, '\0'};
  return WriteString(section, key, text);
}

bool CIniFile::IncrementInt(const char* section, const char* key, int32_t increment, int base) {
  // A missing key starts from 0. The sum is taken in 32-bit unsigned arithmetic so it wraps:
  // 0x7FFFFFFF plus 1 writes -2147483648 in base 10.
  uint32_t sum = static_cast<uint32_t>(GetInt(section, key, 0, base)) + static_cast<uint32_t>(increment);
  return WriteInt(section, key, static_cast<int32_t>(sum), base);
}

bool CIniFile::IncrementUInt(const char* section, const char* key, uint32_t increment, int base) {
  // A missing key starts from 0, and the sum wraps modulo 2^32.
  return WriteUInt(section, key, GetUInt(section, key, 0, base) + increment, base);
}

bool CIniFile::IncrementDouble(const char* section, const char* key, double increment, int precision) {
  // Written back with precision, so only that many decimals are stored (six when precision is not
  // positive).
  return WriteDouble(section, key, GetDouble(section, key, 0.0) + increment, precision);
}

bool CIniFile::ToggleBool(const char* section, const char* key) {
  // A missing key counts as false, so the first toggle writes "1".
  return WriteBool(section, key, !GetBool(section, key, false));
}

uint32_t CIniFile::ReadList(const char* section, const char* key, char* buffer, uint32_t size,
                            const char* delimiter, bool trim) const {
  // Null names give 0 even for a size query.
  if (!section || !key) return 0;
  // "a, b" with the default delimiter and trim stores a\0b\0\0 and returns 5.
  return StoreMultiString(SplitList(ReadRaw(section, key, ""), delimiter, trim), buffer, size);
}

void CIniFile::ReadList(const char* section, const char* key, std::vector<std::string>& items,
                        const char* delimiter) const {
  // Cleared first, so null names leave items empty; unlike the buffer form, this form always
  // trims.
  items.clear();
  if (!section || !key) return;
  items = SplitList(ReadRaw(section, key, ""), delimiter, true);
}

bool CIniFile::WriteList(const char* section, const char* key, const std::vector<std::string>& items,
                         int count, const char* delimiter) {
  // An empty delimiter also means "," here, while ReadList keeps the value whole for an empty one.
  std::string delim = delimiter && *delimiter ? delimiter : ",";
  // A negative count writes every item; a larger one is clamped to items.size(); zero writes an
  // empty value.
  size_t n = count < 0 ? items.size() : std::min(items.size(), static_cast<size_t>(count));
  std::string value;
  for (size_t i = 0; i < n; ++i) {
    if (i) value += delim;
    value += items[i];
  }
  return WriteString(section, key, value.c_str());
}

uint32_t CIniFile::ReadHexBlock(const char* section, const char* key, void* buffer, uint32_t size,
                                uint32_t offset) const {
  if (!section || !key) return 0;
  std::string text = ReadRaw(section, key, "");
  // Any character that is not a hex digit, blanks included, makes the whole value unreadable and
  // returns 0.
  for (char c : text) {
    if (HexDigit(c) < 0) return 0;
  }
  // An odd final digit is ignored: "ABC" holds one byte.
  uint32_t count = static_cast<uint32_t>(text.size() / 2);
  if (offset >= count) return 0;
  // A null buffer asks for the bytes from offset on: "0A1B2C" at offset 1 gives 2.
  if (!buffer) return count - offset;
  // At most size bytes are copied: "0A1B2C" at offset 1 into 8 bytes stores 1B 2C and returns 2.
  uint32_t n = std::min(size, count - offset);
  auto* out = static_cast<unsigned char*>(buffer);
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = 2 * static_cast<size_t>(offset + i);
    out[i] = static_cast<unsigned char>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
  }
  return n;
}

bool CIniFile::WriteHexBlock(const char* section, const char* key, const void* data, uint32_t size) {
  // A null data pointer is allowed only with size 0, which writes an empty value.
  if (!data && size) return false;
  return WriteString(section, key, HexText(data, size).c_str());
}

bool CIniFile::AppendHexBlock(const char* section, const char* key, const void* data, uint32_t size) {
  if (!data && size) return false;
  // The hex text is appended to the key's current text, so ReadHexBlock returns the old bytes
  // followed by the new ones.
  return AppendString(section, key, HexText(data, size).c_str());
}

POINT CIniFile::ReadPointValue(const char* section, const char* key, POINT defaultValue) const {
  unsigned char raw[8];
  // Fewer than 8 stored bytes, or any non-hex character, gives the default; a longer value is read
  // from its first 8 bytes.
  if (ReadHexBlock(section, key, raw, sizeof raw) != sizeof raw) return defaultValue;
  return POINT{GetLe32(raw), GetLe32(raw + 4)};
}

RECT CIniFile::ReadRectValue(const char* section, const char* key, RECT defaultValue) const {
  unsigned char raw[16];
  if (ReadHexBlock(section, key, raw, sizeof raw) != sizeof raw) return defaultValue;
  return RECT{GetLe32(raw), GetLe32(raw + 4), GetLe32(raw + 8), GetLe32(raw + 12)};
}

bool CIniFile::WritePointValue(const char* section, const char* key, POINT value) {
  unsigned char raw[8];
  // x then y, each a little-endian field: x = 1, y = -1 is stored as "01000000FFFFFFFF".
  PutLe32(raw, value.x);
  PutLe32(raw + 4, value.y);
  return WriteHexBlock(section, key, raw, sizeof raw);
}

bool CIniFile::WriteRectValue(const char* section, const char* key, RECT value) {
  unsigned char raw[16];
  // Field order left, top, right, bottom matches ReadRectValue; the value takes 32 hex digits.
  PutLe32(raw, value.left);
  PutLe32(raw + 4, value.top);
  PutLe32(raw + 8, value.right);
  PutLe32(raw + 12, value.bottom);
  return WriteHexBlock(section, key, raw, sizeof raw);
}

uint32_t CIniFile::GetSectionLines(const char* section, char* buffer, uint32_t size) const {
  if (!section || !HasPath()) return 0;
  // With a buffer, the profile call's count is returned as it stands.
  if (buffer) return pvl::win::GetPrivateProfileSection(section, buffer, size, path_.c_str());
  // The size needed: grow a scratch buffer until the lines fit.
  for (uint32_t trial = 512;; trial += 512) {
    std::string scratch(trial, '\0');
    uint32_t count = pvl::win::GetPrivateProfileSection(section, scratch.data(), trial, path_.c_str());
    // A count of trial - 2 or more is taken as not fitting, and the buffer grows by 512; a count
    // of 700 fails at 512 and returns 702 at 1024.
    if (count + 2 < trial) return count + 2;
  }
}

void CIniFile::GetSectionLines(const char* section, std::vector<std::string>& lines) const {
  lines.clear();
  if (!section || !HasPath()) return;
  // Clearing first leaves the vector empty for null names or no path.
  lines = pvl::win::ReadProfileSectionLines(path_, section);
}

uint32_t CIniFile::GetKeyNames(const char* section, char* buffer, uint32_t size) const {
  if (!section || !HasPath()) return 0;
  // Built from the section's lines through KeyNamesOf, so a null buffer gets the size
  // StoreMultiString computes for those names.
  return StoreMultiString(KeyNamesOf(pvl::win::ReadProfileSectionLines(path_, section)), buffer, size);
}

void CIniFile::GetKeyNames(const char* section, std::vector<std::string>& names) const {
  names.clear();
  if (!section || !HasPath()) return;
  names = KeyNamesOf(pvl::win::ReadProfileSectionLines(path_, section));
}

uint32_t CIniFile::GetSectionNames(char* buffer, uint32_t size) const {
  if (!HasPath()) return 0;
  if (buffer) return pvl::win::GetPrivateProfileSectionNames(buffer, size, path_.c_str());
  // Same growth loop as GetSectionLines, applied to the section names.
  for (uint32_t trial = 512;; trial += 512) {
    std::string scratch(trial, '\0');
    uint32_t count = pvl::win::GetPrivateProfileSectionNames(scratch.data(), trial, path_.c_str());
    if (count + 2 < trial) return count + 2;
  }
}

void CIniFile::GetSectionNames(std::vector<std::string>& names) const {
  names.clear();
  if (HasPath()) names = pvl::win::ReadProfileSectionNames(path_);
}

bool CIniFile::DeleteSection(const char* section) {
  if (!section || !HasPath()) return false;
  // Passes a null key and a null value, where DeleteKey passes a key with a null value.
  return pvl::win::WritePrivateProfileString(section, nullptr, nullptr, path_.c_str());
}

bool CIniFile::DeleteKey(const char* section, const char* key) {
  if (!section || !key || !HasPath()) return false;
  return pvl::win::WritePrivateProfileString(section, key, nullptr, path_.c_str());
}

bool CIniFile::SectionExists(const char* section) const {
  if (!section) return false;
  std::vector<std::string> names;
  GetSectionNames(names);
  // Each call reads every section name; the comparison through SameText lets "Main" match a
  // section "MAIN".
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameText(n.c_str(), section); });
}

bool CIniFile::KeyExists(const char* section, const char* key) const {
  if (!section || !key) return false;
  // The marker stands in for the default so that a present key with an empty value is still found.
  return ReadRaw(section, key, kMissingKeyMarker) != kMissingKeyMarker;
}

bool CIniFile::CopySection(const char* source, const char* target, bool failIfExists) {
  // Copying a section onto itself (names compared through SameText) is refused, as is a missing
  // source.
  if (!source || !target || SameText(source, target) || !SectionExists(source)) return false;
  if (failIfExists && SectionExists(target)) return false;
  std::vector<std::string> lines;
  // The lines are joined back into one multi-string: each line with its NUL, then a final NUL.
  GetSectionLines(source, lines);
  std::string multi;
  for (const std::string& line : lines) {
    multi += line;
    multi += '\0';
  }
  multi += '\0';
  // The target is emptied first, so it ends up with the source's lines only, not merged with keys
  // it already had.
  DeleteSection(target);
  // c_str() points at the whole buffer, embedded NULs included, so every line reaches the call.
  return pvl::win::WritePrivateProfileSection(target, multi.c_str(), path_.c_str());
}

bool CIniFile::CopyKey(const char* sourceSection, const char* sourceKey, const char* targetSection,
                       const char* targetKey, bool failIfExists) {
  if (!sourceSection || !sourceKey || !targetSection || !targetKey) return false;
  // Only copying a key onto itself is refused; the same key in another section, or another key in
  // the same section, is allowed.
  if (SameText(sourceSection, targetSection) && SameText(sourceKey, targetKey)) return false;
  if (!KeyExists(sourceSection, sourceKey)) return false;
  if (failIfExists && KeyExists(targetSection, targetKey)) return false;
  // The raw value is written as it stands, so an empty source value copies as empty.
  return WriteString(targetSection, targetKey, ReadRaw(sourceSection, sourceKey, "").c_str());
}

bool CIniFile::MoveSection(const char* source, const char* target, bool failIfExists) {
  // The && deletes the source only when the copy succeeded; a failed delete leaves the copy in
  // place and returns false.
  return CopySection(source, target, failIfExists) && DeleteSection(source);
}

bool CIniFile::MoveKey(const char* sourceSection, const char* sourceKey, const char* targetSection,
                       const char* targetKey, bool failIfExists) {
  // As with MoveSection, the source key is deleted only after CopyKey succeeded.
  return CopyKey(sourceSection, sourceKey, targetSection, targetKey, failIfExists) &&
         DeleteKey(sourceSection, sourceKey);
}
