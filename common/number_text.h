// Numbers as text: printf-style formatting, decimals, rounding, thousands
// separators, file sizes and a random number in a range.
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

// "1,023 B", "1.50 kB", "1 MB", "2.25 GB": the thousands separator is the
// locale's (LC_NUMERIC from the environment; "," when it has none).
std::string FormatFileSize(uint64_t size);

// A random number between the smaller and the larger bound, both included.
int RandomInRange(int a, int b);
