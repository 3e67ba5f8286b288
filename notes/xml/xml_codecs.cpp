// Base64 and the UTF-8 / UTF-16 codecs of the document class.
#include <algorithm>
#include <cstdio>

#include "notes/xml/xml_document.h"
#include "platform/win/base64.h"

// ---- UTF-8 and UTF-16 ------------------------------------------------------

int32_t CXmlDocument::DecodeUtf8Char(const char*& cursor, const char* end) {
  // Returns the code point and moves cursor past the character. On -1, cursor has moved past the
  // lead and any valid continuation bytes read before the failure, or not at all when cursor was
  // already at end.
  if (cursor >= end) return -1;
  const unsigned char lead = static_cast<unsigned char>(*cursor++);
  if (lead < 0x80) return lead;
  int32_t continuations;
  int32_t cp;
  // A continuation byte (10xxxxxx) cannot start a character: taking it as a
  // lead would decode garbage and split real characters.
  if (lead < 0xC0) return -1;
  // The lead's high bits give the length: 110xxxxx takes one continuation, 1110xxxx two, 11110xxx
  // three, and leads of 0xF8 and above are rejected. Example: 0xE2 has bit 0x20 set and bit 0x10
  // clear, so it takes two continuations and cp starts as 0x02.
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
    // Cursor advances only after the byte is checked, so a byte that is not a continuation is left
    // for the next call.
    if (c < 0x80 || c >= 0xC0) return -1;
    ++cursor;
    // Example: E2 82 AC gives 0x02, then (0x02 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
    // 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// Writes cp's one to four bytes at buffer[count] and advances count by that many. With a null
// buffer only count grows, which is how callers measure a character before writing it.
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

// Uses the same counting contract as EncodeUtf8Char, in 16-bit units: one unit up to 0xFFFF,
// otherwise a surrogate pair. Example: 0x1F600 - 0x10000 = 0xF600, which gives high unit 0xD83D
// and low unit 0xDE00.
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

// A unit outside 0xD800..0xDFFF is returned as it is; otherwise the next unit supplies the low ten
// bits. Example: D83D DE00 gives ((0x3D << 10) | 0x200) + 0x10000 = 0x1F600.
int32_t CXmlDocument::DecodeUtf16Char(const char16_t*& cursor, const char16_t* end) {
  if (cursor >= end) return -1;
  const char16_t first = *cursor++;
  if (first < 0xD800 || first > 0xDFFF) return first;
  if (cursor >= end || *cursor == 0) return -1;
  const char16_t second = *cursor++;
  return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
}

// Walks up to length bytes or a 0 byte, counting characters whose first byte is 0x80 or more, and
// stops at the first sequence DecodeUtf8Char rejects. In that case it returns false, and
// outCutAtEnd tells whether the sequence was only a well-formed prefix cut off by the end of the
// bytes.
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
      // The continuation count comes from the lead, in the same ranges DecodeUtf8Char uses. A
      // stray continuation byte or a lead of 0xF8 or more gives -1, so cut stays false.
      int32_t needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
      if (lead >= 0xF8) needed = -1;
      if (needed > 0) {
        bool good = true;
        while (probe < end && needed > 0) {
          const unsigned char c = static_cast<unsigned char>(*probe++);
          if (c < 0x80 || c >= 0xC0) good = false;
          --needed;
        }
        // Example: E2 82 at the end needs two continuations, reads one valid byte and ends with
        // needed at 1, so cut is true. E2 41 clears good instead.
        cut = good && needed > 0;
      }
      break;
    }
  }
  if (outNonAscii != nullptr) *outNonAscii = nonAscii;
  if (outCutAtEnd != nullptr) *outCutAtEnd = cut;
  return valid;
}

// Reads a zero-terminated UTF-16 text, and unpaired surrogates become '?'. With a null buffer it
// returns the UTF-8 byte count without a terminator. With a buffer it writes only whole characters
// that fit in bufferSize, adds the terminator only when room is left, and returns the bytes
// written.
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

// Reads up to length bytes or the first 0 byte, which is copied as a terminator. A null buffer
// gives the UTF-16 units needed, excluding that terminator. With a buffer the writes are
// unbounded, and the return is the bytes consumed, including the 0 byte.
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
      // A rejected lead is skipped by one byte. When bytes were consumed before the failure, they
      // are not read again, so each bad sequence yields a single '?'.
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

// Decodes text as UTF-8 and writes at most count units, stopping before a character that would not
// fit whole. It terminates the output only when room is left and always returns buffer; a null
// text leaves it empty.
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

// The document class opens the text with a line break, breaks it every 64
// characters and closes the last line only when it is full or padded.
constexpr pvl::win::Base64Layout kDocumentBase64Layout{
    .lineLength = 64,
    .lineEnd = "\r\n",
    .leadingLineEnd = true,
    .lastLine = pvl::win::Base64Layout::LastLine::kClosedWhenPadded};

}  // namespace

std::string CXmlDocument::EncodeBase64(const void* data, size_t length) {
  return pvl::win::EncodeBase64(std::string_view(static_cast<const char*>(data), length), kDocumentBase64Layout);
}

int32_t CXmlDocument::DecodeBase64(std::string_view text, uint8_t* buffer, int32_t bufferSize) {
  // A zero bufferSize asks for a size instead of decoding: three bytes per four characters, plus
  // three. Example: 88 characters give 22 * 3 + 3 = 69.
  if (bufferSize == 0) return static_cast<int32_t>(text.size() / 4 * 3 + 3);
  std::string bytes;
  pvl::win::DecodeBase64(text, &bytes, pvl::win::Base64Decoder::Mode::kLenient);
  // A negative size, or output larger than the buffer, gives 0 and writes nothing; otherwise the
  // whole decoded output is copied.
  if (bufferSize < 0 || bytes.size() > static_cast<size_t>(bufferSize)) return 0;
  std::copy(bytes.begin(), bytes.end(), buffer);
  return static_cast<int32_t>(bytes.size());
}
