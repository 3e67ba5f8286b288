/*
 * Works on byte strings: trimming in several forms, splitting and joining on a separator that
 * defaults to a comma, taking tokens, searching, hex and digit tests, tag removal and replacement.
 * The exported functions lean on the pvl helpers at the end, which return views into their input
 * without copying, so callers turn those views into strings before the input changes. Case is
 * folded for ASCII letters only, so UTF-8 sequences pass through unchanged.
 */
#include "common/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace {

// Mode letters shared by the trim functions; any other letter trims nothing.
bool TrimsLeading(char mode) { return mode == 'B' || mode == 'b' || mode == 'L' || mode == 'l'; }
bool TrimsTrailing(char mode) { return mode == 'B' || mode == 'b' || mode == 'T' || mode == 't'; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // Length first, then byte by byte with ASCII folding.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return pvl::ToLowerAscii(x) == pvl::ToLowerAscii(y);
         });
}

// The trimming rule on a view of the text already cut at LF/tab.
std::string TrimView(std::string_view text, char mode, char ch) {
  return std::string(pvl::TrimChar(text, ch, TrimsLeading(mode), TrimsTrailing(mode)));
}

}  // namespace

size_t TrimCharsToBuffer(char* text, char* out, size_t out_size, char mode, char ch) {
  if (!text) {
    if (out && out_size > 0) out[0] = '\0';
    return 0;
  }
  // Cuts at the first LF or tab by writing a NUL there; with neither, the NUL lands on the
  // existing terminator.
  size_t len = std::strcspn(text, "\n\t");
  text[len] = '\0';
  const char* start = text;
  if (TrimsLeading(mode)) {
    while (*start != '\0' && *start == ch) ++start;
  }
  // Reached after text was already cut, so a null or empty out still changes text.
  if (!out || out_size == 0) return 0;
  // Truncation to out_size - 1 comes before the trailing trim. Example: 'abxx', mode T, ch 'x',
  // out_size 4 copies 'abx', then trims to 'ab' and returns 2.
  size_t n = std::min(std::strlen(start), out_size - 1);
  std::memmove(out, start, n);  // out may be the text itself
  out[n] = '\0';
  if (TrimsTrailing(mode)) {
    while (n > 0 && out[n - 1] == ch) out[--n] = '\0';
  }
  return n;
}

void TrimString(char* text, std::string& out, char mode, char ch) {
  if (!text) {
    out.clear();
    return;
  }
  // text is cut in place before it is viewed, as in TrimCharsToBuffer.
  text[std::strcspn(text, "\n\t")] = '\0';
  out = TrimView(text, mode, ch);
}

void TrimStringCopy(const std::string& text, std::string& out, char mode, char ch) {
  std::string_view view(text);
  // The same cut as TrimString, made on a view so the caller's string stays whole.
  size_t cut = view.find_first_of("\n\t");
  if (cut != std::string_view::npos) view = view.substr(0, cut);
  out = TrimView(view, mode, ch);
}

int RemoveTrailingChars(std::string& text, char ch) {
  size_t keep = text.size();
  while (keep > 0 && text[keep - 1] == ch) --keep;
  int removed = static_cast<int>(text.size() - keep);
  text.resize(keep);
  return removed;
}

void SplitString(const std::string& text, const std::string& separator,
                 std::vector<std::string>& array, bool keep_empty, bool trim) {
  // Pieces are appended; array is not cleared first.
  const std::string sep = separator.empty() ? "," : separator;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(sep, pos);
    if (hit == std::string::npos) break;
    std::string piece = text.substr(pos, hit - pos);
    // Without trim, 'a,,b,' gives a and b, or a, empty, b with keep_empty. With trim, a piece of
    // only white space becomes an empty string that is added even without keep_empty: 'a, ,b'
    // gives a, empty, b.
    if (!piece.empty()) array.push_back(trim ? std::string(pvl::Trim(piece, pvl::kWhiteSpace)) : piece);
    else if (keep_empty) array.push_back(std::string());
    pos = hit + sep.size();
  }
  std::string rest = text.substr(pos);
  if (trim) rest = std::string(pvl::Trim(rest, pvl::kWhiteSpace));
  // The rest is never added empty, so a trailing separator adds nothing.
  if (!rest.empty()) array.push_back(rest);
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keep_empty,
                                     bool trim) {
  std::vector<std::string> pieces;
  SplitString(text, separator, pieces, keep_empty, trim);
  return pieces;
}

std::string JoinStrings(const std::string& separator, const std::vector<std::string>& array,
                        int start) {
  const std::string sep = separator.empty() ? "," : separator;
  std::string out;
  // A negative start counts as 0; a start past the end gives an empty string.
  const size_t first = static_cast<size_t>(std::max(start, 0));
  for (size_t i = first; i < array.size(); ++i) {
    if (i > first) out += sep;
    out += array[i];
  }
  return out;
}

std::string GetNextToken(std::string& text, const std::string& separator, bool keep_leading) {
  const std::string sep = separator.empty() ? "," : separator;
  if (!keep_leading) {
    size_t skip = 0;
    while (text.compare(skip, sep.size(), sep) == 0) skip += sep.size();
    text.erase(0, skip);
  }
  size_t hit = text.find(sep);
  std::string token;
  if (hit == std::string::npos) {
    // No separator left: the whole text moves into the token.
    token.swap(text);
    text.clear();
  } else {
    token = text.substr(0, hit);
    text.erase(0, hit + sep.size());
  }
  return token;
}

bool FindInStringArray(const std::vector<std::string>& array, const std::string& text, int count) {
  // A count of 0 finds nothing; a count beyond the size is clipped to it.
  size_t n = count < 0 ? array.size() : std::min(array.size(), static_cast<size_t>(count));
  for (size_t i = 0; i < n; ++i) {
    if (EqualsNoCase(array[i], text)) return true;
  }
  return false;
}

int ReverseFindString(const std::string& text, const std::string& pattern, int start) {
  if (text.empty() || pattern.empty()) return -1;
  // rfind finds matches that begin at or before from. Example: 'abcabc', 'bc', start -1 searches
  // from 5 and returns 4.
  size_t from = (start < 0 || static_cast<size_t>(start) >= text.size()) ? text.size() - 1
                                                                         : static_cast<size_t>(start);
  size_t hit = text.rfind(pattern, from);
  return hit == std::string::npos ? -1 : static_cast<int>(hit);
}

std::string GetTextBetween(const std::string& text, const std::string& start_marker,
                           const std::string& end_marker) {
  size_t b = text.find(start_marker);
  if (b == std::string::npos) return {};
  b += start_marker.size();
  // The end marker is looked for only after the start marker, so 'a]b[x]' with '[' and ']' gives
  // 'x'.
  size_t e = text.find(end_marker, b);
  if (e == std::string::npos) return {};
  return text.substr(b, e - b);
}

int HexTextToInt(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    // Each digit shifts in 4 bits and older bits leave the 32-bit value past 8 digits: '123456789'
    // gives 0x23456789. '1aG' stops at G and gives 26.
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return static_cast<int>(value);
}

bool IsDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsNumberText(const std::string& text) {
  std::string digits;
  for (char c : text) {
    // Example: '(1,234.5)' leaves '12345', which passes; '1.2.3' passes as well.
    if (c != '.' && c != ',' && c != ' ' && c != '(' && c != ')') digits += c;
  }
  return IsDigits(digits);
}

int StripHtmlTags(std::string& text) {
  int removed = 0;
  size_t from = 0;
  for (;;) {
    size_t open = text.find('<', from);
    if (open == std::string::npos) break;
    size_t close = text.find('>', open);
    if (close == std::string::npos) break;
    text.erase(open, close - open + 1);
    ++removed;
    // The search resumes at the erased position, so 'a<b<c>d' removes '<b<c>' in one step and
    // leaves 'ad'.
    from = open;
  }
  return removed;
}

namespace pvl {

std::string_view Trim(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  // Every character is in chars: an empty view at the end of text.
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

std::string_view TrimEnd(std::string_view text, std::string_view chars) {
  const size_t last = text.find_last_not_of(chars);
  // Nothing kept gives an empty view at the start.
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view TrimChar(std::string_view text, char ch, bool leading, bool trailing) {
  size_t b = 0, e = text.size();
  if (leading) {
    while (b < e && text[b] == ch) ++b;
  }
  if (trailing) {
    while (e > b && text[e - 1] == ch) --e;
  }
  return text.substr(b, e - b);
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpperAscii(c);
  return out;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLowerAscii(c);
  return out;
}

int ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return 0;
  int count = 0;
  std::string out;
  size_t pos = 0;
  // The search resumes after each match, so matches never overlap: 'aaa' with 'aa' to 'b' gives
  // 'ba' and a count of 1.
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    // out is built only once a match is found, so a text without matches is never copied.
    if (count == 0) out.reserve(text.size());
    out.append(text, pos, hit - pos);
    out.append(to);
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
  return count;
}

}  // namespace pvl
