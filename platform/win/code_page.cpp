/*
 * Converts text between Windows code page numbers and UTF-8 or UTF-16 with iconv. Code page
 * numbers are mapped to iconv charset names. ConvertCodePage decodes the source into UTF-32LE,
 * then encodes that into the target. In kStrict mode either step fails with EILSEQ; otherwise
 * decoding replaces a bad byte with U+FFFD and encoding replaces an unrepresentable character with
 * '?'. For UTF-8 with replacement, the wide conversions skip iconv and use the hand-written
 * NextUtf8 and AppendUtf8; other wide conversions pack or unpack UTF-16LE bytes around
 * ConvertCodePage.
 */
#include "platform/win/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/win/last_error.h"

namespace pvl::win {
namespace {

// An iconv descriptor owned for one conversion.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) ::iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes into UTF-32 (host order). One undecodable byte at a time is
// replaced, so the rest of the text survives.
std::optional<std::u32string> Decode(std::string_view in, const std::string& from,
                                     ConversionErrors errors) {
  Iconv cv("UTF-32LE", from.c_str());
  if (!cv.ok()) {
    SetLastError(EINVAL);
    return std::nullopt;
  }
  // This starts with one code unit per input byte plus one; on E2BIG the buffer doubles.
  std::u32string out(in.size() + 1, U'\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = reinterpret_cast<char*>(out.data());
  size_t dst_left = out.size() * sizeof(char32_t);
  while (src_left > 0) {
    size_t rc = ::iconv(cv.get(), &src, &src_left, &dst, &dst_left);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      // The written byte count is saved before the resize and dst is rebuilt from it, since data()
      // may move.
      size_t used = out.size() * sizeof(char32_t) - dst_left;
      out.resize(out.size() * 2);
      dst = reinterpret_cast<char*>(out.data()) + used;
      dst_left = out.size() * sizeof(char32_t) - used;
      continue;
    }
    if (errors == ConversionErrors::kStrict) {
      SetLastError(EILSEQ);
      return std::nullopt;
    }
    // This makes room for the replacement character when the buffer is full at the failing byte.
    if (dst_left < sizeof(char32_t)) {
      size_t used = out.size() * sizeof(char32_t) - dst_left;
      out.resize(out.size() * 2);
      dst = reinterpret_cast<char*>(out.data()) + used;
      dst_left = out.size() * sizeof(char32_t) - used;
    }
    std::memcpy(dst, &kReplacementChar, sizeof(char32_t));
    dst += sizeof(char32_t);
    dst_left -= sizeof(char32_t);
    // Exactly one offending byte is skipped. The reset call after it clears any shift state, so
    // conversion resumes at the next byte.
    ++src;
    --src_left;
    ::iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // This drops the unwritten code units at the end.
  out.resize(out.size() - dst_left / sizeof(char32_t));
  return out;
}

// Encodes from UTF-32 one character at a time on failure, so that each
// unrepresentable character can be replaced by '?'.
std::optional<std::string> Encode(const std::u32string& in, const std::string& to,
                                  ConversionErrors errors) {
  Iconv cv(to.c_str(), "UTF-32LE");
  if (!cv.ok()) {
    SetLastError(EINVAL);
    return std::nullopt;
  }
  // This is an initial guess of two bytes per character plus slack; grow doubles it whenever iconv
  // reports E2BIG.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = reinterpret_cast<char*>(const_cast<char32_t*>(in.data()));
  size_t src_left = in.size() * sizeof(char32_t);
  char* dst = out.data();
  size_t dst_left = out.size();
  auto grow = [&] {
    size_t used = out.size() - dst_left;
    out.resize(out.size() * 2);
    dst = out.data() + used;
    dst_left = out.size() - used;
  };
  while (src_left > 0) {
    size_t rc = ::iconv(cv.get(), &src, &src_left, &dst, &dst_left);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      grow();
      continue;
    }
    if (errors == ConversionErrors::kStrict) {
      SetLastError(EILSEQ);
      return std::nullopt;
    }
    // '?' in the target charset (two bytes for UTF-16, one for the rest).
    char32_t q = U'?';
    // The '?' goes through the same descriptor, so it comes out in the target's own encoding.
    char* qsrc = reinterpret_cast<char*>(&q);
    size_t qleft = sizeof q;
    while (::iconv(cv.get(), &qsrc, &qleft, &dst, &dst_left) == static_cast<size_t>(-1) &&
           errno == E2BIG) {
      grow();
    }
    // Skips the one character (four bytes of UTF-32) that could not be represented.
    src += sizeof(char32_t);
    src_left -= sizeof(char32_t);
  }
  // Flush a shift state, if the target has one.
  while (::iconv(cv.get(), nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1) &&
         errno == E2BIG) {
    grow();
  }
  // Trims the output to the bytes actually written.
  out.resize(out.size() - dst_left);
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // A three-byte form: U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one UTF-8 sequence at text[i]; advances i. Malformed input (bad
// lead, bad continuation, overlong form, surrogate, > U+10FFFF) gives U+FFFD
// and consumes one byte.
char32_t NextUtf8(std::string_view text, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = b(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t len;
  char32_t c;
  char32_t min;
  // The lead byte fixes the length and the smallest value allowed for it, so overlong forms can be
  // caught afterwards.
  if ((lead & 0xE0) == 0xC0) {
    len = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, c = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacementChar;
  }
  // A sequence cut off by the end of the text is malformed.
  if (i + len > text.size()) {
    ++i;
    return kReplacementChar;
  }
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacementChar;
    }
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below the minimum 0x80, and so is an overlong form. ED A0 80 decodes to
  // 0xD800, a surrogate.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kReplacementChar;
  }
  i += len;
  return c;
}

// The ANSI code page is read as UTF-8 here.
bool IsUtf8Page(uint32_t cp) { return cp == kCodePageAnsi || cp == kCodePageUtf8; }

}  // namespace

std::optional<std::string> IconvNameOfCodePage(uint32_t cp) {
  if (IsUtf8Page(cp)) return "UTF-8";
  if (cp == kCodePageUtf16LE) return "UTF-16LE";
  if (cp == kCodePageUtf16BE) return "UTF-16BE";
  if (cp == 20127) return "US-ASCII";
  if (cp == 12000) return "UTF-32LE";
  if (cp == 12001) return "UTF-32BE";
  if (cp >= 28591 && cp <= 28606) {
    // 28591..28606 map to ISO-8859-1..16: 28595 gives ISO-8859-5.
    return "ISO-8859-" + std::to_string(cp - 28590);
  }
  if (cp == 20866) return "KOI8-R";
  if (cp == 21866) return "KOI8-U";
  if (cp == 932) return "CP932";
  if (cp == 936) return "GBK";
  if (cp == 949) return "CP949";
  if (cp == 950) return "BIG5";
  // Any other number in this range becomes CPnnn, but only if iconv can open it.
  if (cp >= 37 && cp <= 1258) {
    std::string name = "CP" + std::to_string(cp);
    Iconv probe("UTF-8", name.c_str());
    if (probe.ok()) return name;
  }
  return std::nullopt;
}

bool IsCodePageSupported(uint32_t code_page) {
  auto name = IconvNameOfCodePage(code_page);
  if (!name) return false;
  // The fixed names above are returned without a check, so this probe confirms iconv really
  // supports the name.
  Iconv probe("UTF-8", name->c_str());
  return probe.ok();
}

std::optional<std::string> ConvertCodePage(std::string_view bytes, uint32_t from, uint32_t to,
                                           ConversionErrors errors) {
  auto from_name = IconvNameOfCodePage(from);
  auto to_name = IconvNameOfCodePage(to);
  if (!from_name || !to_name) {
    SetLastError(EINVAL);
    return std::nullopt;
  }
  auto wide = Decode(bytes, *from_name, errors);
  if (!wide) return std::nullopt;
  return Encode(*wide, *to_name, errors);
}

std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes,
                                              ConversionErrors errors) {
  // Strict mode goes through iconv instead, because the hand-written path replaces errors rather
  // than reporting them.
  if (IsUtf8Page(code_page) && errors == ConversionErrors::kReplace) return Utf8ToUtf16(bytes);
  auto utf16 = ConvertCodePage(bytes, code_page, kCodePageUtf16LE, errors);
  if (!utf16) return std::nullopt;
  // This reassembles little-endian byte pairs. An odd last byte is left out by the division.
  std::u16string out(utf16->size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>((*utf16)[2 * i]) |
                                   (static_cast<unsigned char>((*utf16)[2 * i + 1]) << 8));
  }
  return out;
}

std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text,
                                           ConversionErrors errors) {
  if (IsUtf8Page(code_page) && errors == ConversionErrors::kReplace) return Utf16ToUtf8(text);
  // This serializes the text as UTF-16LE bytes, low byte first, so ConvertCodePage can read it as
  // that code page.
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return ConvertCodePage(bytes, kCodePageUtf16LE, code_page, errors);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextUtf8(text, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      // U+1F600 becomes 0xD83D 0xDE00: 0xF600 >> 10 is 0x3D, and 0xF600 & 0x3FF is 0x200.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high and low surrogate combine: 0xD83D 0xDE00 gives U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;  // unpaired surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t before = i;
    char32_t c = NextUtf8(text, i);
    // NextUtf8 returns U+FFFD both for malformed input and for a real EF BF BD. Only a three-byte
    // read starting with EF is the genuine character.
    if (c == kReplacementChar && !(i - before == 3 && static_cast<unsigned char>(text[before]) == 0xEF))
      return false;
  }
  return true;
}

// Returns 0 when the sequence at `at` is malformed, otherwise its byte count: 3 for E2 82 AC.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  size_t next = at;
  // A malformed sequence is read as U+FFFD of one byte; the character
  // itself takes three.
  const char32_t c = NextUtf8(text, next);
  return c == kReplacementChar && next - at == 1 ? 0 : next - at;
}

}  // namespace pvl::win
