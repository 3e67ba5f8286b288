// The small string and byte-buffer types the DXL post-processing hands
// Base64 payloads and item-name lists through: a text in the system code
// page (UTF-8) that can decode its own Base64 content in a named character
// set and save itself in one, and a byte buffer filled from encoded text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pvl::dxl {

class ByteText {
 public:
  ByteText() = default;
  explicit ByteText(std::string_view text) : m_text(text) {}

  void SetText(std::string_view text) { m_text.assign(text); }
  void CopyFrom(const ByteText& other) { m_text = other.m_text; }
  const std::string& GetText() const { return m_text; }
  std::u16string GetUtf16() const;
  void Append(std::string_view text) { m_text.append(text); }
  // Removes blanks and tabs at both ends.
  void TrimBlanksAndTabs();
  // Replaces the text by its Base64 content, the decoded bytes read in the
  // character set named (an unknown name reads them as the system code
  // page). False when the text holds no Base64 data; the text is then kept.
  bool DecodeBase64InPlace(std::u16string_view charset);
  // Writes the text converted to the character set named, replacing the
  // file as a whole. Characters the set lacks become '?'.
  bool SaveToFile(const std::string& path, std::u16string_view charset) const;

 private:
  std::string m_text;
};

class ByteData {
 public:
  // Appends the bytes that the text decodes to; only "base64" is known.
  // Characters outside the alphabet are skipped; false when the encoding is
  // unknown.
  bool AppendEncoded(std::string_view text, std::string_view encoding);
  size_t GetSize() const { return m_bytes.size(); }
  // The byte at the index, 0 outside the data.
  uint8_t GetByte(size_t index) const {
    return index < m_bytes.size() ? static_cast<uint8_t>(m_bytes[index]) : 0;
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

}  // namespace pvl::dxl
