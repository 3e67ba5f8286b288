// Trimming, splitting, joining, tokens, searching, replacing, ASCII case,
// digit tests and tag stripping on 8-bit (UTF-8) strings. Nothing here throws; missing markers,
// out-of-range indexes and empty inputs give the empty results stated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Trim modes: 'B'/'b' both ends, 'L'/'l' leading, 'T'/'t' trailing; any
// other mode only copies.
//
// Ends `text` at its first line feed or tab (text is changed there), skips
// leading copies of `ch` (modes B, L), copies the rest into `out` (at most
// out_size - 1 bytes and a NUL; `out` may be `text` itself or overlap it),
// then removes trailing copies of `ch` from `out` (modes B, T). Returns the
// length of `out`. Nothing is written when out_size is 0.
size_t TrimCharsToBuffer(char* text, char* out, size_t out_size, char mode, char ch);

// The same into a string; the NUL-terminated `text` is cut at its first line
// feed or tab.
void TrimString(char* text, std::string& out, char mode, char ch);

// The same on a copy: `text` is unchanged.
void TrimStringCopy(const std::string& text, std::string& out, char mode, char ch);

// Removes all trailing copies of `ch`; returns how many were removed.
int RemoveTrailingChars(std::string& text, char ch);

// Appends the pieces between separators (empty separator: ","). Non-empty
// pieces are added (trimmed of white space when `trim`); empty pieces only
// with `keep_empty`. The rest after the last separator is added when it is
// not empty, and never as an empty element.
void SplitString(const std::string& text, const std::string& separator,
                 std::vector<std::string>& array, bool keep_empty, bool trim);
// The same into a new list.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator, bool keep_empty,
                                     bool trim);

// The elements from `start` on, joined by the separator (empty: ",").
std::string JoinStrings(const std::string& separator, const std::vector<std::string>& array,
                        int start);

// Takes the text before the first separator (empty: ",") as the token and
// leaves what follows it in `text`; with no separator the token is the whole
// text and `text` becomes empty. Unless `keep_leading`, copies of the
// separator at the start of the text are removed first.
std::string GetNextToken(std::string& text, const std::string& separator, bool keep_leading);

// True when one of the first `count` elements (-1: all) equals `text`,
// ignoring case.
bool FindInStringArray(const std::vector<std::string>& array, const std::string& text, int count);

// Index of the last occurrence of `pattern` that begins at or before `start`
// (-1 or past the end: the last character); -1 when none or either is empty.
int ReverseFindString(const std::string& text, const std::string& pattern, int start);

// The text between the first `start_marker` and the first `end_marker` after
// it; empty when either is missing.
std::string GetTextBetween(const std::string& text, const std::string& start_marker,
                           const std::string& end_marker);

// Hexadecimal digits (either case) from the start of the text up to the
// first other character, 4 bits each; empty text gives 0.
int HexTextToInt(const std::string& text);

// Every character is '0' to '9' (an empty text counts as digits).
bool IsDigits(const std::string& text);

// IsDigits after removing every '.', ',', blank, '(' and ')'.
bool IsNumberText(const std::string& text);

// Removes every stretch from a '<' to the next '>'; returns how many.
int StripHtmlTags(std::string& text);

namespace pvl {

// Character sets for Trim and TrimEnd.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";  // all of C's white space
inline constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";
inline constexpr std::string_view kBlanksAndTabs = " \t";

// The text without the characters of `chars` at either end.
std::string_view Trim(std::string_view text, std::string_view chars);
// The text without the characters of `chars` at its end.
std::string_view TrimEnd(std::string_view text, std::string_view chars);
// The text without the run of `ch` at its start (when `leading`) and at its
// end (when `trailing`).
std::string_view TrimChar(std::string_view text, char ch, bool leading, bool trailing);

// ASCII letters change case; other bytes (UTF-8 included) stay.
constexpr char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// Replaces every occurrence of `from` in `text` by `to`, left to right and
// without looking at replaced text again; returns the count. An empty `from`
// replaces nothing.
int ReplaceAll(std::string& text, std::string_view from, std::string_view to);

}  // namespace pvl
