// Base64 and the UTF-8 / UTF-16 codecs of the document class.
#include <cstdio>

#include "notes/xml/xml_document.h"

// ---- UTF-8 and UTF-16 ------------------------------------------------------

int32_t CXmlDocument::DecodeUtf8Char(const char*& cursor, const char* end) {
  if (cursor >= end) return -1;
  const unsigned char lead = static_cast<unsigned char>(*cursor++);
  if (lead < 0x80) return lead;
  int32_t continuations;
  int32_t cp;
  // A continuation byte (10xxxxxx) cannot start a character: taking it as a
  // lead would decode garbage and split real characters.
  if (lead < 0xC0) return -1;
  if ((lead & 0x20) == 0) {
    continuations = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0x10) == 0) {
    continuations = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0x08) == 0) {
    continuations = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  while (continuations-- > 0) {
    if (cursor >= end) return -1;
    const unsigned char c = static_cast<unsigned char>(*cursor);
    if (c < 0x80 || c >= 0xC0) return -1;
    ++cursor;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

void CXmlDocument::EncodeUtf8Char(int32_t cp, char* buffer, int32_t& count) {
  auto put = [&](int32_t byte) {
    if (buffer != nullptr) buffer[count] = static_cast<char>(byte);
    ++count;
  };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | ((cp >> 18) & 0x07));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

void CXmlDocument::EncodeUtf16Char(int32_t cp, char16_t* buffer, int32_t& count) {
  if (cp <= 0xFFFF) {
    if (buffer != nullptr) buffer[count] = static_cast<char16_t>(cp);
    ++count;
    return;
  }
  if (buffer != nullptr) {
    buffer[count] = static_cast<char16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
    buffer[count + 1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
  count += 2;
}

int32_t CXmlDocument::DecodeUtf16Char(const char16_t*& cursor, const char16_t* end) {
  if (cursor >= end) return -1;
  const char16_t first = *cursor++;
  if (first < 0xD800 || first > 0xDFFF) return first;
  if (cursor >= end || *cursor == 0) return -1;
  const char16_t second = *cursor++;
  return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

bool CXmlDocument::DetectUtf8(const char* bytes, int32_t length, int32_t* outNonAscii, bool* outCutAtEnd) {
  int32_t nonAscii = 0;
  bool cut = false;
  bool valid = true;
  const char* p = bytes;
  const char* end = bytes + length;
  while (p < end && *p != '\0') {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    ++nonAscii;
    const char* start = p;
    if (DecodeUtf8Char(p, end) == -1) {
      valid = false;
      // Invalid only because the bytes ended inside the sequence?
      const char* probe = start;
      const unsigned char lead = static_cast<unsigned char>(*probe++);
      int32_t needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
      if (lead >= 0xF8) needed = -1;
      if (needed > 0) {
        bool good = true;
        while (probe < end && needed > 0) {
          const unsigned char c = static_cast<unsigned char>(*probe++);
          if (c < 0x80 || c >= 0xC0) good = false;
          --needed;
        }
        cut = good && needed > 0;
      }
      break;
    }
  }
  if (outNonAscii != nullptr) *outNonAscii = nonAscii;
  if (outCutAtEnd != nullptr) *outCutAtEnd = cut;
  return valid;
}

int32_t CXmlDocument::Utf16ToUtf8(char* buffer, const char16_t* text, int32_t bufferSize) {
  int32_t count = 0;
  const char16_t* p = text;
  const char16_t* end = text;
  while (*end != 0) ++end;
  while (p < end) {
    int32_t cp = DecodeUtf16Char(p, end);
    if (cp < 0) cp = '?';
    int32_t needed = 0;
    EncodeUtf8Char(cp, nullptr, needed);
    if (buffer != nullptr) {
      if (count + needed > bufferSize) break;
      EncodeUtf8Char(cp, buffer, count);
    } else {
      count += needed;
    }
  }
  if (buffer != nullptr && count < bufferSize) buffer[count] = '\0';
  return count;
}

int32_t CXmlDocument::Utf8ToUtf16(char16_t* buffer, const char* bytes, int32_t length) {
  int32_t units = 0;
  const char* p = bytes;
  const char* end = bytes + length;
  while (p < end) {
    if (*p == '\0') {
      if (buffer != nullptr) buffer[units] = 0;
      ++p;
      break;
    }
    const char* start = p;
    int32_t cp = DecodeUtf8Char(p, end);
    if (cp < 0) {
      cp = '?';
      if (p == start) ++p;
    }
    EncodeUtf16Char(cp, buffer, units);
  }
  return buffer != nullptr ? static_cast<int32_t>(p - bytes) : units;
}

std::string CXmlDocument::IntToText(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  return text;
}

char16_t* CXmlDocument::AnsiToWide(char16_t* buffer, const char* text, int32_t count) {
  if (buffer == nullptr || count <= 0) return buffer;
  buffer[0] = 0;
  if (text == nullptr) return buffer;
  int32_t units = 0;
  const char* p = text;
  const char* end = text;
  while (*end != '\0') ++end;
  while (p < end) {
    const char* start = p;
    int32_t cp = DecodeUtf8Char(p, end);
    if (cp < 0) {
      cp = '?';
      if (p == start) ++p;
    }
    int32_t needed = 0;
    EncodeUtf16Char(cp, nullptr, needed);
    if (units + needed > count) break;
    EncodeUtf16Char(cp, buffer, units);
  }
  if (units < count) buffer[units] = 0;
  return buffer;
}

// ---- Base64 -----------------------------------------------------------------

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
  int8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    value[static_cast<unsigned char>('=')] = -2;
  }
};

constexpr DecodeTable kDecode;

}  // namespace

std::string CXmlDocument::EncodeBase64(const void* data, size_t length) {
  const unsigned char* in = static_cast<const unsigned char*>(data);
  const size_t body = length + length / 3 + 3;
  std::string out;
  out.resize(2 + body + body / 64 * 2 + 4);
  char* o = out.data();
  *o++ = '\r';
  *o++ = '\n';
  int32_t onLine = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 0x3F];
    *o++ = kAlphabet[(v >> 6) & 0x3F];
    *o++ = kAlphabet[v & 0x3F];
    onLine += 4;
    if (onLine == 64) {
      *o++ = '\r';
      *o++ = '\n';
      onLine = 0;
    }
  }
  const size_t rest = length - i;
  if (rest > 0) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 0x3F];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    *o++ = '=';
    *o++ = '\r';
    *o++ = '\n';
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

int32_t CXmlDocument::DecodeBase64(std::string_view text, uint8_t* buffer, int32_t bufferSize) {
  if (bufferSize == 0) return static_cast<int32_t>(text.size() / 4 * 3 + 3);
  int32_t written = 0;
  int32_t padding = 0;
  uint32_t group = 0;
  int32_t inGroup = 0;
  for (const char ch : text) {
    const int8_t v = kDecode.value[static_cast<unsigned char>(ch)];
    // Line breaks, blanks and any other character outside the alphabet are
    // not data: counting them as 6-bit groups would shift every later byte.
    if (v == -1) continue;
    if (v == -2) {
      ++padding;
      group <<= 6;
    } else {
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    if (++inGroup < 4) continue;
    const int32_t bytes = 3 - padding;
    if (bytes > 0) {
      if (written + bytes > bufferSize) return 0;
      buffer[written++] = static_cast<uint8_t>(group >> 16);
      if (bytes > 1) buffer[written++] = static_cast<uint8_t>(group >> 8);
      if (bytes > 2) buffer[written++] = static_cast<uint8_t>(group);
    }
    group = 0;
    inGroup = 0;
    padding = 0;  // padding belongs to its own group only
  }
  return written;
}
