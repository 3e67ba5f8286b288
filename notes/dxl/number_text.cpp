/*
 * Reads the default locale's thousands separator and formats counts with it. CNumberText keeps a
 * separator of at most four bytes and builds its byte sizes on grouped numbers.
 */
#include "notes/dxl/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>

#include "common/number_text.h"

std::string GetThousandsSeparator() {
  std::string separator;
  // The empty name builds the locale from the environment, for numeric settings only; it is freed
  // once the separator is copied.
  if (locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char* s = ::nl_langinfo_l(THOUSEP, loc)) separator.assign(s);
    ::freelocale(loc);
  }
  // The count is read into a 5-byte buffer: at most 4 bytes of separator.
  if (separator.size() > 4) separator.resize(4);
  if (separator.empty()) separator = ",";
  return separator;
}

CNumberText::CNumberText(const std::string& separator) : m_separator(separator.substr(0, 4)) {}

std::string CNumberText::FormatGroupedNumber(uint32_t n) const { return FormatThousands(m_separator, n); }

std::string CNumberText::FormatByteSize(uint32_t n) const {
  if (n < 1024) return FormatGroupedNumber(n) + " B";
  uint32_t shift;
  const char* unit;
  // With 1536: shift 10, remainder 512, hundredths 51200>>10 = 50, giving "1.50 KB". Sizes up to
  // 0xFFFFF stay in KB.
  if (n <= 0xFFFFF) {
    shift = 10, unit = "KB";
  } else if (n < 0x40000000) {
    shift = 20, unit = "MB";
  } else {
    shift = 30, unit = "GB";
  }
  uint64_t remainder = n & ((uint32_t{1} << shift) - 1);
  unsigned hundredths = static_cast<unsigned>((remainder * 100) >> shift);
  std::string text = FormatGroupedNumber(n >> shift);
  if (hundredths != 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%02u", hundredths);
    text += fraction;
  }
  return text + " " + unit;
}
