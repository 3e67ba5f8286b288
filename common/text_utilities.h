// Small utilities on 8-bit (UTF-8) texts and string lists: sorting and
// joining lists, case and control-character transformations, wildcard
// matching, XML and HTML-form escaping, number and date texts, a font from a
// "face;size" text, one half of a two-part resource string and a variant
// array as a string list. Nothing here throws; results are as each says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/mfc_time.h"
#include "platform/win/variant.h"

// A one-dimensional array of variants with its lower bound. The array does
// not own the strings of its elements.
struct SAFEARRAY {
  int32_t lowerBound = 0;
  std::vector<VARIANT> elements;
};

// A font as the program describes it: face name and size in tenths of a
// point. There is no window system to realise it on; the record is what a
// caller reads back.
class CFont {
 public:
  // False (nothing created) for an empty face name or a size of 0 or below.
  bool CreatePointFont(int pointSizeTenths, const std::string& faceName, void* deviceContext);
  bool IsCreated() const { return created_; }
  int GetPointSizeTenths() const { return pointSizeTenths_; }
  const std::string& GetFaceName() const { return faceName_; }

 private:
  bool created_ = false;
  int pointSizeTenths_ = 0;
  std::string faceName_;
};

// --- String lists ---

// Ascending without regard to ASCII case; equal elements keep their order.
void SortStringArray(std::vector<std::string>& list);
// Swaps elements i and i+1 when element i compares greater (case ignored).
bool SwapIfGreater(std::vector<std::string>& list, size_t i);
// Empty elements before the first non-empty one vanish; later empty
// elements still get their separators.
std::string JoinStringArray(const std::vector<std::string>& list, const std::string& separator);
// Writes the elements as the lines of a text file (CR LF line ends); false (and no file)
// when the joined text is empty.
bool SaveStringArray(const std::vector<std::string>& list, const std::string& path);
// Mode 'B' trims both ends, 'L' the start, 'T' the end; any other mode
// (lower-case letters too) copies.
void TrimByMode(const std::string& text, std::string& out, char mode, char trimChar);

// --- Text transformations ---

// Words separated by single blanks, each "Capitalised".
void CapitalizeWords(std::string& text);
// Each blank-separated piece "Capitalised"; runs of blanks inside are kept,
// leading ones dropped.
std::string ProperCase(const std::string& text);
// Removes the bytes 1 to 31.
void RemoveControlCharacters(std::string& text);
// Splits at the first separator; with removeSeparator every separator is
// then deleted from the text. True when the separator occurs.
bool SplitAtSeparator(std::string& text, const std::string& separator, std::string& before,
                      std::string& after, bool removeSeparator);
// Zero-fills the buffer and copies at most `size` bytes of the source; a
// source of `size` bytes or more leaves no terminating zero.
void CopyToBuffer(const std::string& source, char* buffer, size_t size);
// '*' any run, '?' any one character; other characters match regardless of
// ASCII case.
bool WildcardMatch(const std::string& text, const std::string& pattern);

// --- Escaping and encoding ---

std::string EscapeXmlText(const std::string& text);
// Each entity reference is read once: what a replacement yields is not
// read again.
std::string UnescapeXmlText(const std::string& text);
// HTML form encoding, with every blank, tab, vertical tab and form feed as
// '+'.
std::string FormEncode(const std::string& text);
char HexDigit(int nibble);

// --- Numbers and times ---

std::string FormatInt(int value);
std::string FormatLong(int32_t value);
// Leading white space, a sign, an optional 0x, hexadecimal digits; clamped
// to the 32-bit signed range; no digits give 0.
int32_t HexTextToLong(const std::string& text);
// Base-2 digits of the value as unsigned 32 bits; width -1 as they are,
// otherwise padded with zeros or cut to the last `width` characters.
std::string BinaryText(int32_t value, int width);

// Flags of CheckNumberText: which parts a number text may have.
inline constexpr uint32_t NUMPRS_LEADING_WHITE = 0x0001;
inline constexpr uint32_t NUMPRS_TRAILING_WHITE = 0x0002;
inline constexpr uint32_t NUMPRS_LEADING_PLUS = 0x0004;
inline constexpr uint32_t NUMPRS_TRAILING_PLUS = 0x0008;
inline constexpr uint32_t NUMPRS_LEADING_MINUS = 0x0010;
inline constexpr uint32_t NUMPRS_TRAILING_MINUS = 0x0020;
inline constexpr uint32_t NUMPRS_HEX_OCT = 0x0040;
inline constexpr uint32_t NUMPRS_PARENS = 0x0080;
inline constexpr uint32_t NUMPRS_DECIMAL = 0x0100;
inline constexpr uint32_t NUMPRS_THOUSANDS = 0x0200;
inline constexpr uint32_t NUMPRS_CURRENCY = 0x0400;
inline constexpr uint32_t NUMPRS_EXPONENT = 0x0800;
inline constexpr uint32_t NUMPRS_USE_ALL = 0x1000;
inline constexpr uint32_t NUMPRS_STD = 0x1FFF;
inline constexpr int32_t kNumberTextOk = 0;                                   // S_OK
inline constexpr int32_t kNumberTextMismatch = static_cast<int32_t>(0x80020005);  // DISP_E_TYPEMISMATCH

// 0 when the whole text is a number that the flags allow. The number form
// is that of the C locale: '.' decimals, ',' thousands, "&H" hexadecimal,
// "&O" octal.
int32_t CheckNumberText(const std::string& text, uint32_t flags);
// The number when CheckNumberText with NUMPRS_STD accepts the text, else 0.
double ParseDoubleText(const std::string& text);
// A local date with an optional time: "YYYY-MM-DD", "MM/DD/YYYY" or
// "DD.MM.YYYY", then "HH:MM[:SS]" (24-hour, or with AM/PM). False, time
// untouched, when the text does not parse or is not a valid date.
bool ParseDateTimeText(const std::string& text, CTime& time);

// --- Other ---

// "Face;12pt": face name and size; false (nothing created) with fewer than
// two pieces, otherwise true whether or not the font could be created.
bool CreateFontFromText(const std::string& text, CFont& font);
// One of the two pieces of a string resource split at the separator: the
// first for which 1, the second otherwise; empty unless there are exactly
// two pieces.
std::string LoadStringPart(uint32_t stringId, int which, const std::string& separator);
// The strings of an array of variants (empty elements skipped). False, the
// list untouched, when the variant is no such array; false after the strings
// so far when an element is not a string.
bool SafeArrayToStringArray(std::vector<std::string>& list, const VARIANT& variant);
