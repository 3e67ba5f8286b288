#include "notes/dxl/dxl_byte_text.h"

#include "common/text_helpers.h"
#include "notes/xml/xml_document.h"
#include "notes/xml/xml_text_file.h"
#include "platform/win/base64.h"
#include "platform/win/code_page.h"
#include "platform/win/file_ops.h"

namespace pvl::dxl {

namespace {

// Base64 in these texts is read as the XML document class reads it: what
// is not Base64 is skipped.
std::string Base64Bytes(std::string_view text) {
  std::string bytes;
  pvl::win::DecodeBase64(text, &bytes, pvl::win::Base64Decoder::Mode::kLenient);
  return bytes;
}

// The code page of a character-set name; the system code page for names
// that are empty or not known.
uint32_t CodePageOf(std::u16string_view charset) {
  const int32_t cp = ::GetCodePageOfEncoding(pvl::win::Utf16ToUtf8(charset));
  if (cp <= 0 || !pvl::win::IsCodePageSupported(static_cast<uint32_t>(cp))) return pvl::win::kCodePageAnsi;
  return static_cast<uint32_t>(cp);
}

}  // namespace

std::u16string ByteText::GetUtf16() const { return pvl::win::Utf8ToUtf16(m_text); }

void ByteText::TrimBlanksAndTabs() { m_text = std::string(pvl::Trim(m_text, pvl::kBlanksAndTabs)); }

bool ByteText::DecodeBase64InPlace(std::u16string_view charset) {
  const std::string bytes = Base64Bytes(m_text);
  if (bytes.empty()) return false;
  const uint32_t cp = CodePageOf(charset);
  if (cp == pvl::win::kCodePageAnsi || cp == pvl::win::kCodePageUtf8) {
    m_text = bytes;
  } else {
    m_text = pvl::win::ConvertCodePage(bytes, cp, pvl::win::kCodePageAnsi).value_or(bytes);
  }
  return true;
}

bool ByteText::SaveToFile(const std::string& path, std::u16string_view charset) const {
  const uint32_t cp = CodePageOf(charset);
  std::string bytes = m_text;
  if (cp != pvl::win::kCodePageAnsi && cp != pvl::win::kCodePageUtf8) {
    auto converted = pvl::win::ConvertCodePage(m_text, pvl::win::kCodePageAnsi, cp);
    if (!converted) return false;
    bytes = std::move(*converted);
  }
  std::string message;
  return pvl::win::ReplaceFileBytes(path, bytes, message) == 0;
}

bool ByteData::AppendEncoded(std::string_view text, std::string_view encoding) {
  std::string name(encoding);
  name = pvl::ToLowerAscii(name);
  if (name != "base64") return false;
  m_bytes += Base64Bytes(text);
  return true;
}

}  // namespace pvl::dxl
