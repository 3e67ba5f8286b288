// Numbers as text: printf-style formatting, decimals, rounding, thousands
// separators, byte sizes and a random number in a range.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// printf-style formatting into `out`, sized by the formatted length itself.
void FormatString(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FormatStringV(std::string& out, const char* format, va_list args);

// The value with at most `decimals` decimals (rounded), trailing zeros and a
// trailing point removed; negative decimals format with "%-g".
std::string DoubleToText(float value, int decimals);

// Rounds half away from zero to `decimals` decimals, in the argument's
// precision.
float RoundToDecimals(float value, int decimals);
double RoundToDecimals(double value, int decimals);

// Rounds to `digits` significant digits (single precision); fewer than one
// digit returns the value unchanged, and 0 stays 0.
float RoundToSignificantDigits(float value, int digits);

// Decimal digits with `separator` before every third digit from the right.
std::string FormatThousands(const std::string& separator, uint64_t value);

// The thousands separator of the locale (LC_NUMERIC from the environment):
// at most 4 bytes; "," when the locale names none or a longer one.
std::string GetThousandsSeparator();

// "1,023 B", "1.50 <kilo>", "1 MB", "2.25 GB": B below 1024, the kilo unit up
// to 0xFFFFF, MB below 2^30, GB above; two truncated decimals, none when they
// are 00.
std::string FormatByteSize(uint64_t size, const std::string& separator, const char* kiloUnit);

// FormatByteSize with the locale's separator and "kB".
std::string FormatFileSize(uint64_t size);

// Counts as the DXL processor shows them: with the separator it was given
// (at most 4 bytes) and byte sizes in B, KB, MB or GB.
class CNumberText {
 public:
  explicit CNumberText(const std::string& separator) : m_separator(separator.substr(0, 4)) {}

  // "1,234,567".
  std::string FormatGroupedNumber(uint32_t n) const { return FormatThousands(m_separator, n); }
  // "512 B", "1.50 KB", "1,023.99 KB", "100 MB", "3.99 GB".
  std::string FormatByteSize(uint32_t n) const { return ::FormatByteSize(n, m_separator, "KB"); }

  const std::string& Separator() const { return m_separator; }

 private:
  std::string m_separator;
};

// A random number between the smaller and the larger bound, both included.
int RandomInRange(int a, int b);
