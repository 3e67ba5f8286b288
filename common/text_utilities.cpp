/*
 * Text utilities over byte strings: case-insensitive sort and join, capitalisation, wildcard
 * matching, XML and form encoding, hex and binary text, number and date parsing, and conversions
 * for fonts, resource strings and VARIANT arrays. Most build on the splitting, trimming and
 * replacing helpers of text_helpers, and case is folded for ASCII letters only, so UTF-8 bytes
 * pass through unchanged. CheckNumberText and ParseDoubleText share ScanNumber, which reads text
 * under NUMPRS flags and succeeds only when the whole text is consumed. Date parsing reads its
 * fields with ReadInt and checks them with IsValidDate.
 */
#include "common/text_utilities.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/file_helpers.h"
#include "common/process_helpers.h"
#include "common/text_helpers.h"
#include "platform/win/code_page.h"
#include "platform/win/file.h"

namespace {


// Bytes are compared as unsigned values after ASCII folding, so bytes of 0x80 and above sort after
// ASCII; a shorter string that is a prefix of the other comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(pvl::ToLowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(pvl::ToLowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// First character upper-case, the rest lower-case (ASCII letters only, so
// that UTF-8 sequences stay intact).
std::string Capitalised(const std::string& word) {
  std::string out = word;
  for (size_t i = 0; i < out.size(); ++i) out[i] = i == 0 ? pvl::ToUpperAscii(out[i]) : pvl::ToLowerAscii(out[i]);
  return out;
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Only records the size and face; the last argument is ignored. An empty face or a size of zero or
// less leaves the font as it was.
bool CFont::CreatePointFont(int pointSizeTenths, const std::string& faceName, void*) {
  if (faceName.empty() || pointSizeTenths <= 0) return false;
  created_ = true;
  pointSizeTenths_ = pointSizeTenths;
  faceName_ = faceName;
  return true;
}

bool SwapIfGreater(std::vector<std::string>& list, size_t i) {
  // False at or past the last index, and for pairs already in order or equal ignoring case.
  if (i + 1 >= list.size()) return false;
  if (CompareNoCase(list[i], list[i + 1]) <= 0) return false;
  std::swap(list[i], list[i + 1]);
  return true;
}

void SortStringArray(std::vector<std::string>& list) {
  // Adjacent swaps only: equal elements never pass each other.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < list.size(); ++i) swapped |= SwapIfGreater(list, i);
  }
}

std::string JoinStringArray(const std::vector<std::string>& list, const std::string& separator) {
  std::string result;
  for (const std::string& element : list) {
    // An empty result takes the next element without a separator, so leading empty elements leave
    // none: '' and 'a' joined by ',' give 'a'.
    if (result.empty()) {
      result = element;
    } else {
      result += separator;
      result += element;
    }
  }
  return result;
}

bool SaveStringArray(const std::vector<std::string>& list, const std::string& path) {
  // Joined by line feeds: text mode writes each as CR LF, so the file gets
  // single CR LF line ends (an explicit CR LF would come out as CR CR LF).
  const std::string text = JoinStringArray(list, "\n");
  // An empty list, or one of only empty strings, writes no file and returns false.
  if (text.empty()) return false;
  std::string message;
  // True only when WriteTextFile returns 0.
  return WriteTextFile(path, text, message,
                       pvl::win::kFileModeCreate | pvl::win::kFileModeWrite | pvl::win::kFileTypeText,
                       false, false) == 0;
}

void TrimByMode(const std::string& text, std::string& out, char mode, char trimChar) {
  // Only upper-case 'B', 'L' and 'T' trim here; the lower-case mode letters copy unchanged, unlike
  // the text_helpers trims.
  out = std::string(pvl::TrimChar(text, trimChar, mode == 'B' || mode == 'L', mode == 'B' || mode == 'T'));
}

void CapitalizeWords(std::string& text) {
  std::vector<std::string> words;
  // Empty pieces are dropped and pieces are trimmed, so runs of spaces collapse: '  hello   WORLD
  // ' gives 'Hello World'.
  SplitString(text, " ", words, false, true);
  for (std::string& word : words) word = Capitalised(word);
  text = JoinStringArray(words, " ");
}

std::string ProperCase(const std::string& text) {
  std::vector<std::string> pieces;
  // Empty pieces are kept, so inner runs of spaces survive while leading spaces and a trailing
  // space are lost: '  mary  ann ' gives 'Mary  Ann'.
  SplitString(text, " ", pieces, true, false);
  // Only an empty text gives no pieces.
  if (pieces.empty()) return text;
  std::string result;
  for (const std::string& piece : pieces) {
    if (result.empty()) {
      result = Capitalised(piece);
    } else {
      result += ' ';
      result += Capitalised(piece);
    }
  }
  return result;
}

void RemoveControlCharacters(std::string& text) {
  std::erase_if(text, [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes 1 to 31 are removed, tab and line ends included; NUL and 127 stay.
    return u >= 1 && u <= 31;
  });
}

bool SplitAtSeparator(std::string& text, const std::string& separator, std::string& before,
                      std::string& after, bool removeSeparator) {
  before.clear();
  after.clear();
  bool found = false;
  // An empty separator is never found.
  const size_t hit = separator.empty() ? std::string::npos : text.find(separator);
  if (hit != std::string::npos) {
    before = text.substr(0, hit);
    after = text.substr(hit + separator.size());
    found = true;
  }
  // Every occurrence leaves text, not only the one split at; before and after were taken from the
  // text as it was.
  if (removeSeparator) pvl::ReplaceAll(text, separator, "");
  return found;
}

void CopyToBuffer(const std::string& source, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  // The whole buffer is zeroed first, so every byte past the copied text is zero.
  std::memset(buffer, 0, size);
  std::memcpy(buffer, source.data(), std::min(size, source.size()));
}

bool WildcardMatch(const std::string& text, const std::string& pattern) {
  // Matching with backtracking to the last '*' gives the same answers as
  // trying every split recursively, without the exponential cost on
  // patterns with many stars.
  size_t t = 0;
  size_t p = 0;
  size_t starP = std::string::npos;
  size_t starT = 0;
  // Byte length of the UTF-8 character starting at at, so '?' and backtracking step over whole
  // characters.
  auto charLength = [&](size_t at) {
    size_t n = 1;
    while (at + n < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[at + n]))) ++n;
    return n;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += charLength(t);
    } else if (p < pattern.size() && pvl::ToUpperAscii(pattern[p]) == pvl::ToUpperAscii(text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      // On a mismatch after a '*', the star takes one more character and matching restarts after
      // it. Example: 'abcd' against 'a*d' lets the star take 'b', then 'bc', before 'd' matches.
      p = starP + 1;
      starT += charLength(starT);
      t = starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, only stars may remain of the pattern.
  return p == pattern.size();
}

std::string EscapeXmlText(const std::string& text) {
  if (text.empty()) return text;
  std::string out = text;
  // '&' is replaced first so the ampersands of the later entities are not escaped again.
  pvl::ReplaceAll(out, "&", "&amp;");
  pvl::ReplaceAll(out, "<", "&lt;");
  pvl::ReplaceAll(out, ">", "&gt;");
  pvl::ReplaceAll(out, "'", "&apos;");
  // The acute accent also stands for an apostrophe. In UTF-8 it is the pair
  // C2 B4; a lone B4 byte is only replaced in text that is not UTF-8, where
  // it cannot be part of another character.
  pvl::ReplaceAll(out, "\xC2\xB4", "&apos;");
  if (!pvl::win::IsValidUtf8(out)) pvl::ReplaceAll(out, "\xB4", "&apos;");
  pvl::ReplaceAll(out, "\"", "&quot;");
  return out;
}

std::string UnescapeXmlText(const std::string& text) {
  static const struct {
    const char* entity;
    char character;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string out;
  out.reserve(text.size());
  // One left-to-right pass that never rereads what it produced: '&amp;lt;' gives '&lt;'. Unknown
  // entities stay as they are.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        const size_t len = std::strlen(e.entity);
        if (text.compare(i, len, e.entity) == 0) {
          out += e.character;
          i += len;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

char HexDigit(int nibble) {
  nibble &= 0xF;
  // Upper-case digits; only the low 4 bits count.
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

std::string FormEncode(const std::string& text) {
  std::string out;
  // At most three output bytes per input byte.
  out.reserve(text.size() * 3);
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // ASCII letters and digits stay, space, tab, vertical tab and form feed become '+', and every
    // other byte becomes %XX: 'a b&' gives 'a+b%26' and the UTF-8 bytes C3 A9 give '%C3%A9'.
    if (u < 0x80 && std::isalnum(u)) {
      out += c;
    } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      out += '+';
    } else {
      out += '%';
      out += HexDigit(u >> 4);
      out += HexDigit(u & 0xF);
    }
  }
  return out;
}

std::string FormatInt(int value) { return std::to_string(value); }
std::string FormatLong(int32_t value) { return std::to_string(value); }

int32_t HexTextToLong(const std::string& text) {
  errno = 0;
  // strtoll skips leading white space, takes a sign and an optional 0x, and stops at the first
  // non-hex character. The result is clamped to the 32-bit range, so 'FFFFFFFF' gives INT32_MAX,
  // not -1.
  const long long value = std::strtoll(text.c_str(), nullptr, 16);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string BinaryText(int32_t value, int width) {
  // Negative values show their 32 two's-complement bits.
  uint32_t bits = static_cast<uint32_t>(value);
  std::string digits;
  do {
    // Digits are prepended from the lowest bit; 0 still gives '0'.
    digits.insert(digits.begin(), static_cast<char>('0' + (bits & 1)));
    bits >>= 1;
  } while (bits != 0);
  if (width == -1) return digits;
  // Width -1 means no padding; any other width of 0 or less gives an empty string.
  if (width <= 0) return std::string();
  const std::string padded = std::string(66, '0') + digits;
  const size_t w = static_cast<size_t>(width);
  // Keeps the last width characters: 5 with width 8 gives '00000101', with width 2 gives '01'. A
  // width beyond the padded length returns all of it.
  return w >= padded.size() ? padded : padded.substr(padded.size() - w);
}

namespace {

// Scans a number text under the NUMPRS flags; on success stores the value.
bool ScanNumber(const std::string& text, uint32_t flags, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  auto isWhite = [](char c) { return c == ' ' || c == '\t'; };
  // Only blanks and tabs count as white space here.
  if (flags & NUMPRS_LEADING_WHITE) {
    while (i < n && isWhite(text[i])) ++i;
  }
  bool negative = false;
  bool parens = false;
  // At most one leading sign or opening parenthesis, each only when its flag is set.
  if (i < n && text[i] == '+' && (flags & NUMPRS_LEADING_PLUS)) {
    ++i;
  } else if (i < n && text[i] == '-' && (flags & NUMPRS_LEADING_MINUS)) {
    negative = true;
    ++i;
  } else if (i < n && text[i] == '(' && (flags & NUMPRS_PARENS)) {
    parens = true;
    ++i;
  }
  // '&H' or '&O' switches to hexadecimal or octal digits: '&H1F' gives 31, and a prefix with no
  // digits after it fails.
  if ((flags & NUMPRS_HEX_OCT) && i + 1 < n && text[i] == '&' &&
      (text[i + 1] == 'H' || text[i + 1] == 'h' || text[i + 1] == 'O' || text[i + 1] == 'o')) {
    const bool hex = text[i + 1] == 'H' || text[i + 1] == 'h';
    i += 2;
    const size_t start = i;
    uint64_t v = 0;
    while (i < n && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                         : (text[i] >= '0' && text[i] <= '7'))) {
      v = v * (hex ? 16 : 8) + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                         ? text[i] - '0'
                                                         : (pvl::ToUpperAscii(text[i]) - 'A' + 10));
      ++i;
    }
    if (i == start) return false;
    value = static_cast<double>(v);
  } else {
    std::string plain;
    bool digits = false;
    while (i < n) {
      const char c = text[i];
      // Commas are skipped only after a digit and before a point: '1,234' reads 1234, while ',5'
      // fails for lack of a digit.
      if (std::isdigit(static_cast<unsigned char>(c))) {
        plain += c;
        digits = true;
      } else if (c == ',' && (flags & NUMPRS_THOUSANDS) && digits &&
                 plain.find('.') == std::string::npos) {
        // grouping is dropped
      } else {
        break;
      }
      ++i;
    }
    // Digits on either side of the point are optional as long as one exists somewhere: '.5' reads
    // 0.5.
    if (i < n && text[i] == '.' && (flags & NUMPRS_DECIMAL)) {
      plain += '.';
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        plain += text[i++];
        digits = true;
      }
    }
    if (!digits) return false;
    // An exponent is taken only with digits; otherwise the 'e' stays and the final check fails.
    if (i < n && (text[i] == 'e' || text[i] == 'E') && (flags & NUMPRS_EXPONENT)) {
      size_t j = i + 1;
      std::string exponent = "e";
      if (j < n && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
      const size_t expStart = j;
      while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) exponent += text[j++];
      if (j > expStart) {
        plain += exponent;
        i = j;
      }
    }
    // The collected text is plain C notation, so strtod reads it whole.
    value = std::strtod(plain.c_str(), nullptr);
  }
  if (parens) {
    // An opening parenthesis needs its closing one right after the number and makes the value
    // negative: '(1,234.5)' under parens, thousands and decimal gives -1234.5.
    if (i >= n || text[i] != ')') return false;
    ++i;
    negative = true;
  } else if (!negative && i < n && text[i] == '-' && (flags & NUMPRS_TRAILING_MINUS)) {
    negative = true;
    ++i;
  } else if (i < n && text[i] == '+' && (flags & NUMPRS_TRAILING_PLUS)) {
    ++i;
  }
  if (flags & NUMPRS_TRAILING_WHITE) {
    while (i < n && isWhite(text[i])) ++i;
  }
  // Trailing text is never part of the number; a caller asking for the
  // whole text (USE_ALL) gets a mismatch, as does one that does not.
  if (i != n) return false;
  if (negative) value = -value;
  return true;
}

bool ReadInt(const std::string& text, size_t& i, int maxDigits, int& out) {
  const size_t start = i;
  out = 0;
  // Reads at most maxDigits digits: '12345' with 4 reads 1234 and leaves i at '5'. True when at
  // least one digit was read.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
         static_cast<int>(i - start) < maxDigits) {
    out = out * 10 + (text[i++] - '0');
  }
  return i > start;
}

bool IsValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only years 1970 to 3000 pass.
  if (year < 1970 || year > 3000 || month < 1 || month > 12 || day < 1) return false;
  // Gregorian leap years: 2000-02-29 passes, 2100-02-29 does not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

}  // namespace

int32_t CheckNumberText(const std::string& text, uint32_t flags) {
  double value = 0;
  // The value is discarded; only whether the text scans counts.
  return ScanNumber(text, flags, value) ? kNumberTextOk : kNumberTextMismatch;
}

double ParseDoubleText(const std::string& text) {
  double value = 0;
  // A mismatch gives 0.0, the same as a text of zero.
  return ScanNumber(text, NUMPRS_STD, value) ? value : 0.0;
}

bool ParseDateTimeText(const std::string& rawText, CTime& time) {
  std::string text;
  // Only blanks at either end are removed; a tab or line feed cuts the text there.
  TrimStringCopy(rawText, text, 'B', ' ');
  size_t i = 0;
  int a = 0, b = 0, c = 0;
  int year = 0, month = 0, day = 0;
  if (!ReadInt(text, i, 4, a) || i >= text.size()) return false;
  const char sep = text[i];
  if (sep != '-' && sep != '/' && sep != '.') return false;
  ++i;
  if (!ReadInt(text, i, 2, b) || i >= text.size() || text[i] != sep) return false;
  ++i;
  // The last date field takes up to 4 digits, so '31.12.99' gives year 99 and fails the range
  // check.
  if (!ReadInt(text, i, 4, c)) return false;
  // The separator fixes the field order: '-' year-month-day, '/' month/day/year, '.'
  // day.month.year; both separators must be the same.
  if (sep == '-') {
    year = a, month = b, day = c;
  } else if (sep == '/') {
    month = a, day = b, year = c;
  } else {
    day = a, month = b, year = c;
  }
  int hour = 0, minute = 0, second = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // A time is optional; when present it needs hours and minutes, while seconds are optional.
  if (i < text.size()) {
    if (!ReadInt(text, i, 2, hour) || i >= text.size() || text[i] != ':') return false;
    ++i;
    if (!ReadInt(text, i, 2, minute)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadInt(text, i, 2, second)) return false;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size()) {
      const std::string rest = text.substr(i);
      const bool pm = rest == "PM" || rest == "pm";
      if (!pm && rest != "AM" && rest != "am") return false;
      if (hour < 1 || hour > 12) return false;
      // AM or PM needs an hour from 1 to 12: '11:05 PM' gives 23 and '12:30 AM' gives 0.
      hour = hour % 12 + (pm ? 12 : 0);
    }
  }
  // Time fields are checked only against upper bounds, since ReadInt never gives a negative
  // number.
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59) return false;
  time = CTime(year, month, day, hour, minute, second, -1);
  return true;
}

bool CreateFontFromText(const std::string& text, CFont& font) {
  std::vector<std::string> pieces;
  // Text such as 'Arial;10pt': the first piece is the face, the second the size in points.
  SplitString(text, ";", pieces, true, true);
  if (pieces.size() < 2) return false;
  std::string size = pieces[1];
  pvl::ReplaceAll(size, "pt", "");
  const double points = std::strtod(size.c_str(), nullptr);
  // Tenths of a point, rounded half away from zero: 10.25 gives 103.
  font.CreatePointFont(static_cast<int>(points * 10.0 + (points < 0 ? -0.5 : 0.5)), pieces[0],
                       nullptr);
  return true;
}

std::string LoadStringPart(uint32_t stringId, int which, const std::string& separator) {
  const std::string text = LoadStringFromModule(nullptr, stringId);
  std::vector<std::string> pieces;
  // Empty pieces are dropped, so 'a||b' with '|' still gives two.
  SplitString(text, separator, pieces, false, false);
  // Exactly two pieces are needed; which equal to 1 picks the first, any other value the second.
  if (pieces.size() != 2) return std::string();
  return which == 1 ? pieces[0] : pieces[1];
}

bool SafeArrayToStringArray(std::vector<std::string>& list, const VARIANT& variant) {
  // The list is left untouched when the variant is not an array of variants.
  if (variant.vt != (VT_ARRAY | VT_VARIANT)) return false;
  list.clear();
  if (variant.parray == nullptr) return true;
  for (const VARIANT& element : variant.parray->elements) {
    // Empty elements are skipped; any other non-string element stops with false, leaving the
    // strings converted so far in list.
    if (element.vt == VT_EMPTY) continue;
    if (element.vt != VT_BSTR) return false;
    list.push_back(pvl::win::Utf16ToUtf8(pvl::win::BstrView(element.bstrVal)));
  }
  return true;
}
