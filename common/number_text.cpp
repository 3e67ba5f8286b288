/*
 * Number-to-text helpers built on vsnprintf, on the C locale functions for the thousands separator
 * and on the C random generator. FormatByteSize and FormatFileSize rest on FormatThousands, and
 * DoubleToText rests on FormatString.
 */
#include "common/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/win/local_time.h"

// Measures with a copy of the list, since the measuring call consumes it, then formats into a
// buffer one byte longer for the terminator. A null format or a formatting error leaves out empty.
void FormatStringV(std::string& out, const char* format, va_list args) {
  if (!format) {
    out.clear();
    return;
  }
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) {
    out.clear();
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  out.assign(buffer.data(), static_cast<size_t>(n));
}

void FormatString(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatStringV(out, format, args);
  va_end(args);
}

std::string DoubleToText(float value, int decimals) {
  std::string text;
  if (decimals < 0) {
    FormatString(text, "%-g", static_cast<double>(value));
  } else {
    // The conversion the digits come from keeps at most this many decimals.
    FormatString(text, "%.*f", std::min(decimals, 340), static_cast<double>(value));
  }
  // Trailing zeros are trimmed only from a fixed-point text, and at least one character is kept; a
  // bare trailing point is then removed, so "2.500" becomes "2.5" and "2.000" becomes "2".
  if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
    while (text.size() >= 2 && text.back() == '0') text.pop_back();
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Works one decimal further and adds 5 there before truncating. For 1.235 at 2 decimals: 1235 + 5
// = 1240, /10 = 124, giving 1.24; 1.234 gives 1239 / 10 = 123.9, truncated to 123, giving 1.23.
float RoundToDecimals(float value, int decimals) {
  float m = std::pow(10.0f, static_cast<float>(decimals + 1));
  float x = value * m;
  x = value >= 0 ? x + 5.0f : x - 5.0f;
  x = x / 10.0f;
  x = std::trunc(x);
  return x / std::pow(10.0f, static_cast<float>(decimals));
}

double RoundToDecimals(double value, int decimals) {
  double m = std::pow(10.0, decimals + 1);
  double x = value * m;
  x = value >= 0 ? x + 5.0 : x - 5.0;
  x = x / 10.0;
  x = std::trunc(x);
  return x / std::pow(10.0, decimals);
}

float RoundToSignificantDigits(float value, int digits) {
  if (digits < 1 || value == 0.0f || !std::isfinite(value)) return value;
  float sign = value < 0 ? -1.0f : 1.0f;
  float a = std::fabs(value);
  // Scales the value into [0.1, 1) so that significant digits become decimals: 1234 with 2 digits
  // has e = 10^4, 0.1234 rounds to 0.12, and times e gives 1200.
  float e = std::pow(10.0f, std::floor(std::log10(a)) + 1.0f);
  return sign * RoundToDecimals(a / e, digits) * e;
}

std::string FormatThousands(const std::string& separator, uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 * separator.size());
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: "1234567"
    // gets one before the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string GetThousandsSeparator() {
  std::string sep;
  if (locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    if (const char* s = ::nl_langinfo_l(THOUSEP, loc)) sep = s;
    ::freelocale(loc);
  }
  // The system's own settings always name a separator of at most 4 bytes;
  // cutting a longer one could split a character.
  if (sep.empty() || sep.size() > 4) sep = ",";
  return sep;
}

std::string FormatByteSize(uint64_t size, const std::string& separator, const char* kiloUnit) {
  if (size < 1024) return FormatThousands(separator, size) + " B";
  uint64_t unit;
  const char* name;
  // 1048575 bytes still uses the kilo unit, as 1023.99. 1536 bytes gives 1 whole and 512 * 100 /
  // 1024 = 50 hundredths, "1.50".
  if (size <= 0xFFFFF) {
    unit = 1024, name = kiloUnit;
  } else if (size < 0x40000000) {
    unit = 1024 * 1024, name = "MB";
  } else {
    unit = 1024ull * 1024 * 1024, name = "GB";
  }
  const uint64_t whole = size / unit;
  // The first two decimals of the exact quotient; the remainder times 100
  // stays far below 2^64.
  const unsigned hundredths = static_cast<unsigned>((size % unit) * 100 / unit) % 100;
  std::string text = FormatThousands(separator, whole);
  if (hundredths != 0) {
    char dec[16];
    std::snprintf(dec, sizeof dec, ".%02u", hundredths);
    text += dec;
  }
  return text + " " + name;
}

std::string FormatFileSize(uint64_t size) { return FormatByteSize(size, GetThousandsSeparator(), "kB"); }

int RandomInRange(int a, int b) {
  int64_t lo = std::min(a, b);
  int64_t hi = std::max(a, b);
  std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  uint32_t counter = static_cast<uint32_t>(pvl::win::QueryPerformanceCounter());
  uint64_t seed = counter + static_cast<uint64_t>(std::llabs(static_cast<long long>(now))) +
                  static_cast<uint64_t>(local.tm_year) + static_cast<uint64_t>(local.tm_mon) +
                  static_cast<uint64_t>(local.tm_mday) + 1901;
  // Reseeds the C generator on every call. The result is rand() modulo the span, added to the
  // lower bound, so bounds 3 and 1 give 1, 2 or 3.
  std::srand(static_cast<unsigned>(seed));
  // The span of two int bounds may exceed int: computed in 64 bits.
  int64_t span = hi - lo + 1;
  return static_cast<int>(lo + static_cast<int64_t>(std::rand()) % span);
}
