// Counts as readable text: grouped by the thousands separator of the system's
// default locale, and byte sizes in B, KB, MB or GB.
#pragma once

#include <cstdint>
#include <string>

// The default locale's thousands separator (at most 4 bytes); "," when the
// locale names none.
std::string GetThousandsSeparator();

class CNumberText {
 public:
  explicit CNumberText(const std::string& separator);

  // "1,234,567".
  std::string FormatGroupedNumber(uint32_t n) const;
  // "512 B", "1.50 KB", "1,023.99 KB", "100 MB", "3.99 GB": two truncated
  // decimals, none when they are 00.
  std::string FormatByteSize(uint32_t n) const;

  const std::string& Separator() const { return m_separator; }

 private:
  std::string m_separator;
};
