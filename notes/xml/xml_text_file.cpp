/*
 * Reads and writes XML text files block by block and converts between the file's encoding and
 * UTF-8, which is the system code page here. Open takes the encoding from a byte-order mark or the
 * declaration; for a fresh write, it opens a temporary file that Close renames over the target
 * unless a write failed. ReadText reads one block, removes nulls, swaps big-endian units, holds
 * back a character cut by the block end, and converts through CXmlTextEncoding; WriteText converts
 * the other way before WriteBlock. Chunk mode keeps the still-needed part of the document text
 * between reads and can capture text that is about to be dropped.
 */
#include "notes/xml/xml_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "common/text_helpers.h"
#include "notes/xml/xml_document.h"
#include "platform/win/code_page.h"
#include "platform/win/last_error.h"

namespace {

struct EncodingName {
  const char* name;
  int32_t codePage;
};

// The entries come from the included list, and NameTable builds its lookup from them.
constexpr EncodingName kEncodingNames[] = {
#include "notes/xml/xml_encoding_names.inc"
};

constexpr int32_t kCodePoints = 65005;  // text held as 32-bit code points
constexpr int32_t kUtf16 = 1200;
constexpr int32_t kUtf16BE = 1201;
constexpr int32_t kUtf8 = 65001;
constexpr int32_t kAnsi = kUtf8;        // the system code page is UTF-8

// The table is built once, on the first call; GetCodePageOfEncoding looks it up with a lowercased
// name.
const std::unordered_map<std::string_view, int32_t>& NameTable() {
  static const std::unordered_map<std::string_view, int32_t> table = [] {
    std::unordered_map<std::string_view, int32_t> t;
    t.reserve(std::size(kEncodingNames));
    for (const EncodingName& e : kEncodingNames) t.emplace(e.name, e.codePage);
    return t;
  }();
  return table;
}

// The code page used for converting: unknown names count as the system code
// page, as does a code page that the converter does not know.
int32_t ConversionCodePage(std::string_view name) {
  // Both 0 (empty name) and -1 (unknown name) fall back to the system code page.
  int32_t cp = GetCodePageOfEncoding(name);
  if (cp <= 0) return kAnsi;
  // The code-point form is converted in this file rather than by the platform converter, so it
  // skips the support check.
  if (cp == kCodePoints) return cp;
  if (!pvl::win::IsCodePageSupported(static_cast<uint32_t>(cp))) return kAnsi;
  return cp;
}

// This is a membership test for FindSplitPoint: only listed pages get the trial conversion that
// finds a cut character.
bool IsMultibyteCodePage(int32_t cp) {
  static constexpr int32_t kPages[] = {874,   932,   936,   949,   950,   1361,  10001, 10002, 10003, 10008,
                                       10021, 20000, 20001, 20002, 20003, 20004, 20833, 20932, 20936, 20949,
                                       50220, 50221, 50222, 50225, 50227, 50930, 50931, 50933, 50935, 50937,
                                       50939, 51932, 51936, 51949, 52936, 54936};
  return std::find(std::begin(kPages), std::end(kPages), cp) != std::end(kPages);
}

// Gives the bytes per unit: 2 for UTF-16 in either byte order, 4 for code points and 1 otherwise.
// ConvertToBytes and Convert use it to turn unit counts into byte counts.
int32_t UnitSizeOf(int32_t cp) {
  if (cp == kUtf16 || cp == kUtf16BE) return 2;
  if (cp == kCodePoints) return 4;
  return 1;
}

// Bytes of a code page to UTF-16; undecodable input becomes U+FFFD.
std::u16string ToWide(std::string_view bytes, int32_t cp) {
  if (cp == kUtf8) return pvl::win::Utf8ToUtf16(bytes);
  auto wide = pvl::win::MultiByteToWide(static_cast<uint32_t>(cp), bytes, pvl::win::ConversionErrors::kReplace);
  // If the converter refuses the code page, the bytes are read as UTF-8 instead.
  return wide ? *wide : pvl::win::Utf8ToUtf16(bytes);
}

// UTF-16 to bytes of a code page; characters the page cannot hold become
// "?" and set the loss flag (unless the page reports no default character).
std::string FromWide(std::u16string_view wide, int32_t cp, bool& loss) {
  if (cp == kUtf8) {
    const std::string out = pvl::win::Utf16ToUtf8(wide);
    return out;
  }
  // A strict pass runs first, so loss is set only when some character really has no mapping.
  auto strict = pvl::win::WideToMultiByte(static_cast<uint32_t>(cp), wide, pvl::win::ConversionErrors::kStrict);
  if (strict) return *strict;
  // Pages listed by CodePageTakesNoDefaultChar never set the loss flag.
  if (!CodePageTakesNoDefaultChar(cp)) loss = true;
  auto replaced = pvl::win::WideToMultiByte(static_cast<uint32_t>(cp), wide, pvl::win::ConversionErrors::kReplace);
  return replaced ? *replaced : std::string();
}

// The encoding in which a byte file's blocks are converted: a 16- or 32-bit
// encoding named for a file without a byte-order mark (its declaration, say)
// cannot describe bytes read one by one, which then count as the system
// code page.
std::string ByteEncoding(const std::string& encoding) {
  const int32_t cp = GetCodePageOfEncoding(encoding);
  if (cp == kUtf16 || cp == kUtf16BE || cp == kCodePoints || cp == 12000 || cp == 12001) return {};
  return encoding;
}

std::string AsBytes(std::u16string_view wide) {
  // The units are copied as raw bytes in host order, two bytes per unit.
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

}  // namespace

int32_t GetCodePageOfEncoding(std::string_view name) {
  if (name.empty()) return 0;
  // Any name starting with "UTF-32" maps to the code-point form before the table is consulted,
  // whatever follows it.
  if (name.substr(0, 6) == "UTF-32") return kCodePoints;
  // A name of 100 bytes or more is treated as unknown without a lookup.
  if (name.size() >= 100) return -1;
  const std::string lower = pvl::ToLowerAscii(name);
  const auto& table = NameTable();
  const auto found = table.find(lower);
  // 0 means no name was given and -1 means an unknown name; the callers treat the two differently.
  return found == table.end() ? -1 : found->second;
}

int32_t CXmlDocument::GetCodePageOfEncoding(std::string_view name) { return ::GetCodePageOfEncoding(name); }

bool IsConversionNeeded(std::string_view a, std::string_view b) {
  int32_t x = GetCodePageOfEncoding(a);
  int32_t y = GetCodePageOfEncoding(b);
  // An unknown name on either side means no conversion. An empty name counts as the system code
  // page, so two empty names need none.
  if (x == -1 || y == -1) return false;
  if (x == 0) x = kAnsi;
  if (y == 0) y = kAnsi;
  return x != y;
}

bool CodePageTakesNoDefaultChar(int32_t cp) {
  return cp == 50220 || cp == 50221 || cp == 50222 || cp == 50225 || cp == 50227 || cp == 50229 || cp == 52936 ||
         cp == 54936 || (cp >= 57002 && cp <= 57011) || cp == 65000 || cp == 65001;
}

bool HasBigEndianFlag(int32_t flags) { return (flags & CXmlTextFile::kUtf16BE) != 0; }

void SwapByteOrder16(uint16_t* units, int32_t count) {
  // The swap works in place and undoes itself, so the same call converts to and from big-endian
  // order.
  for (int32_t i = 0; i < count; ++i) units[i] = static_cast<uint16_t>((units[i] >> 8) | (units[i] << 8));
}

// ---- Conversions -------------------------------------------------------------

std::string CXmlTextEncoding::ConvertToBytes(const char* target) {
  // A null target keeps the target set earlier, and the loss flag is reset on every call.
  if (target != nullptr) targetEncoding = target;
  loss = false;
  const int32_t t = ConversionCodePage(targetEncoding);
  const int32_t s = ConversionCodePage(sourceEncoding);
  // sourceLength counts units of the source encoding, so 5 UTF-16 units span 10 bytes.
  const size_t sourceBytes = static_cast<size_t>(sourceLength) * static_cast<size_t>(UnitSizeOf(s));
  const std::string_view bytes(static_cast<const char*>(source), source == nullptr ? 0 : sourceBytes);
  // Code points are encoded one at a time as UTF-8 or host-order UTF-16 bytes.
  if (s == kCodePoints) {
    std::string out;
    const int32_t* cps = static_cast<const int32_t*>(source);
    for (int32_t i = 0; i < sourceLength; ++i) {
      if (t == kUtf8) {
        char buffer[4];
        int32_t n = 0;
        CXmlDocument::EncodeUtf8Char(cps[i], buffer, n);
        out.append(buffer, static_cast<size_t>(n));
      } else if (t == kUtf16) {
        char16_t units[2];
        int32_t n = 0;
        CXmlDocument::EncodeUtf16Char(cps[i], units, n);
        out.append(reinterpret_cast<const char*>(units), static_cast<size_t>(n) * 2);
      }
    }
    return out;
  }
  if (t == kCodePoints) {
    std::string out;
    auto put = [&out](int32_t cp) { out.append(reinterpret_cast<const char*>(&cp), 4); };
    if (s == kUtf16) {
      const char16_t* p = static_cast<const char16_t*>(source);
      const char16_t* end = p + sourceLength;
      while (p < end) {
        const int32_t cp = CXmlDocument::DecodeUtf16Char(p, end);
        // A unit that does not decode becomes "?".
        put(cp < 0 ? '?' : cp);
      }
    } else {
      // UTF-8 is decoded straight to code points; other byte pages go through UTF-16 first.
      const std::u16string wide = s == kUtf8 ? std::u16string() : ToWide(bytes, s);
      if (s == kUtf8) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
          const char* start = p;
          int32_t cp = CXmlDocument::DecodeUtf8Char(p, end);
          if (cp < 0) {
            cp = '?';
            // When decoding fails without advancing, one byte is skipped so that the loop always
            // moves on.
            if (p == start) ++p;
          }
          put(cp);
        }
      } else {
        const char16_t* p = wide.data();
        const char16_t* end = p + wide.size();
        while (p < end) {
          const int32_t cp = CXmlDocument::DecodeUtf16Char(p, end);
          put(cp < 0 ? '?' : cp);
        }
      }
    }
    return out;
  }
  std::u16string wide;
  if (s == kUtf16 || s == kUtf16BE) {
    wide.assign(static_cast<const char16_t*>(source), static_cast<size_t>(sourceLength));
    // Big-endian input is brought into host order before any conversion.
    if (s == kUtf16BE) SwapByteOrder16(reinterpret_cast<uint16_t*>(wide.data()), static_cast<int32_t>(wide.size()));
  } else if (s == t) {
    return std::string(bytes);
  } else {
    wide = ToWide(bytes, s);
  }
  if (t == kUtf16) return AsBytes(wide);
  if (t == kUtf16BE) {
    SwapByteOrder16(reinterpret_cast<uint16_t*>(wide.data()), static_cast<int32_t>(wide.size()));
    return AsBytes(wide);
  }
  // Any other target is encoded from UTF-16, and this step can set loss.
  return FromWide(wide, t, loss);
}

int32_t CXmlTextEncoding::Convert(void* destination, const char* target) {
  const std::string bytes = ConvertToBytes(target);
  const int32_t unit = UnitSizeOf(ConversionCodePage(targetEncoding));
  // The byte count becomes a count of target units; for example, 10 UTF-16 bytes are 5 units.
  int32_t units = static_cast<int32_t>(bytes.size()) / unit;
  if (destination != nullptr) {
    // With a destination, resultLength is its capacity in units on entry and the output is cut to
    // fit. Without one, only the needed count is returned.
    units = std::min(units, resultLength);
    std::memcpy(destination, bytes.data(), static_cast<size_t>(units) * static_cast<size_t>(unit));
  }
  resultLength = units;
  return units;
}

// Sets how many trailing bytes of source must wait for the next block because they may begin a
// character the block end cut off. It returns false only for a listed multibyte page where no cut
// of up to 3 bytes converts cleanly.
bool CXmlTextEncoding::FindSplitPoint(int32_t& outHoldBack) {
  outHoldBack = 0;
  int32_t cp = GetCodePageOfEncoding(sourceEncoding);
  if (cp == 0 || cp == -1) cp = kAnsi;
  if (cp == kUtf16 || cp == kUtf16BE) {
    // Units are in host order here. Only a high surrogate at the end waits
    // for its partner: a low surrogate completes a pair already read.
    const char16_t* units = static_cast<const char16_t*>(source);
    // Two bytes, one unit, are held back.
    if (sourceLength > 0 && units[sourceLength - 1] >= 0xD800 && units[sourceLength - 1] <= 0xDBFF) outHoldBack = 2;
    return true;
  }
  const char* bytes = static_cast<const char*>(source);
  const int32_t n = sourceLength;
  if (cp == kUtf8) {
    // A partial character is at most 3 bytes long: look back from the last
    // byte for the last sequence that decodes completely.
    for (int32_t i = n - 1; i >= 1 && i >= n - 4; --i) {
      const char* p = bytes + i;
      if (CXmlDocument::DecodeUtf8Char(p, bytes + n) >= 0) {
        // When a complete sequence starts at i, the bytes after it are held back; a complete last
        // character gives 0.
        outHoldBack = n - static_cast<int32_t>(p - bytes);
        return true;
      }
      if (static_cast<unsigned char>(bytes[i]) >= 0xC0) {
        // A lead byte whose sequence the block cut: hold it back with what follows.
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // For example, a lead byte at n-2 that needs 3 bytes, with only 2 left, makes 2 bytes
        // wait.
        const int32_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (n - i < needed) {
          outHoldBack = n - i;
          return true;
        }
      }
    }
    return true;
  }
  // Single-byte pages, and pages the converter lacks, are never cut.
  if (!IsMultibyteCodePage(cp) || !pvl::win::IsCodePageSupported(static_cast<uint32_t>(cp))) return true;
  // Trial conversion: the fewest trailing bytes whose removal leaves a block
  // that converts cleanly.
  for (int32_t hold = 0; hold <= 3 && hold < n; ++hold) {
    // If the conversion succeeds with hold 1, a single trailing byte began a character.
    if (pvl::win::MultiByteToWide(static_cast<uint32_t>(cp), std::string_view(bytes, static_cast<size_t>(n - hold)),
                                  pvl::win::ConversionErrors::kStrict)) {
      outHoldBack = hold;
      return true;
    }
  }
  // No cut converts cleanly, so the block is faulty on its own.
  return false;
}

// ---- The text file -------------------------------------------------------------

namespace {

struct Bom {
  const char* bytes;
  int32_t length;
  const char* name;
  int32_t flag;
};

// Each entry holds a mark's bytes, its encoding name and the flag it sets in m_flags; Open tries
// the entries in this order.
constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", 3, "UTF-8", CXmlTextFile::kUtf8Bom},
    {"\xFF\xFE", 2, "UTF-16LE", CXmlTextFile::kUtf16LE},
    {"\xFE\xFF", 2, "UTF-16BE", CXmlTextFile::kUtf16BE},
};

}  // namespace

CXmlTextFile::~CXmlTextFile() {
  if (m_stream != nullptr) {
    m_writeFailed = true;  // not closed properly: never replace the target
    Close();
  }
}

bool CXmlTextFile::ReportFileError() {
  // When errno is 0, the error is reported as EIO.
  const uint32_t code = static_cast<uint32_t>(errno != 0 ? errno : EIO);
  pvl::win::SetLastError(code);
  std::string message = pvl::win::ErrorMessageText(code);
  // Only the message's first line is kept, at most 100 bytes of it.
  message = message.substr(0, std::min(message.find_first_of("\r\n"), size_t{100}));
  CXmlDocument::AddResult(m_results, "file_error", message.c_str(),
                          CXmlDocument::kResultMessage | CXmlDocument::kResultNumber, static_cast<int32_t>(code));
  // A failure while writing blocks the rename in CommitReplacement.
  if ((m_flags & kWrite) != 0) m_writeFailed = true;
  return false;
}

bool CXmlTextFile::Open(const std::string& path) {
  m_results.clear();
  m_path = path;
  m_tempPath.clear();
  m_writeFailed = false;
  errno = 0;
  if ((m_flags & kWrite) != 0 && (m_flags & kAppend) == 0) {
    // Written under a temporary name beside the target, renamed on Close.
    std::string pattern = path + ".XXXXXX";
    // mkstemp fills in the Xs in place, so pattern becomes the temporary file's path.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return ReportFileError();
    struct stat st {};
    mode_t mode;
    // The temporary file takes the target's permission bits, or, for a new target, the defaults
    // that the umask leaves.
    if (::stat(path.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      // The umask can only be read by setting it, so it is set to 0 and restored straight away.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    m_stream = ::fdopen(fd, "wb");
    if (m_stream == nullptr) {
      // errno is saved because close and unlink may overwrite it before the report.
      const int saved = errno;
      ::close(fd);
      ::unlink(pattern.c_str());
      errno = saved;
      return ReportFileError();
    }
    m_tempPath = pattern;
  } else {
    // Reached when reading or appending, both of which open the target in place.
    const char* mode = (m_flags & kAppend) ? "ab" : (m_flags & kWrite) ? "wb" : "rb";
    m_stream = std::fopen(path.c_str(), mode);
    if (m_stream == nullptr) return ReportFileError();
  }
  m_unitSize = 1;
  int32_t bomLength = 0;
  if ((m_flags & (kRead | kAppend)) != 0) {
    struct stat st {};
    if (::fstat(::fileno(m_stream), &st) != 0) return ReportFileError();
    // Offsets are int32_t, so a larger file is refused with EFBIG and its stream is closed.
    if (st.st_size > INT32_MAX) {
      errno = EFBIG;
      ReportFileError();
      std::fclose(m_stream);
      m_stream = nullptr;
      return false;
    }
    m_fileLength = static_cast<int32_t>(st.st_size);
  }
  if ((m_flags & kRead) != 0) {
    char head[1024];
    // Up to 1024 bytes of the head are read to look for a mark or declaration; the stream is then
    // set back to just after any mark.
    const size_t n = std::fread(head, 1, std::min<size_t>(sizeof head, static_cast<size_t>(m_fileLength)), m_stream);
    // Mark flags are cleared first, so on read only a mark found in the file sets one.
    m_flags &= ~kBomBits;
    if (n > 0) {
      for (const Bom& bom : kBoms) {
        if (n >= static_cast<size_t>(bom.length) && std::memcmp(head, bom.bytes, static_cast<size_t>(bom.length)) == 0) {
          m_flags |= bom.flag;
          // The 2-byte marks mean UTF-16, which is read in 2-byte units.
          m_unitSize = bom.length == 2 ? 2 : 1;
          m_encoding = bom.name;
          bomLength = bom.length;
          break;
        }
      }
      if (bomLength == 0) {
        m_encoding = CXmlDocument::FindDeclaredEncoding(std::string_view(head, n));
        // Without a declared encoding, a file starting with "<" is taken as UTF-8. Otherwise the
        // encoding stays empty, and ReadText may detect it.
        if (m_encoding.empty() && head[0] == '<') m_encoding = "UTF-8";
      }
    }
    std::fseek(m_stream, bomLength, SEEK_SET);
  } else {
    for (const Bom& bom : kBoms) {
      if ((m_flags & bom.flag) == 0) continue;
      bomLength = bom.length;
      m_unitSize = bom.length == 2 ? 2 : 1;
      m_encoding = bom.name;
      // A mark is written only to a new or empty file; appending to existing content writes none
      // and counts no mark length.
      if ((m_flags & kAppend) == 0 || m_fileLength == 0) {
        if (std::fwrite(bom.bytes, 1, static_cast<size_t>(bom.length), m_stream) != static_cast<size_t>(bom.length)) {
          return ReportFileError();
        }
      } else {
        bomLength = 0;
      }
      break;
    }
  }
  // The offset counts bytes from the start of the file: the file length when appending, otherwise
  // the position just past any mark.
  m_fileOffset = (m_flags & kAppend) ? m_fileLength : bomLength;
  if (bomLength > 0) CXmlDocument::AddResult(m_results, "bom", nullptr, 0, -1);
  return true;
}

void CXmlTextFile::MatchEncoding(std::string* name) {
  // Either adopts the caller's name as the file encoding or writes the file's encoding back into
  // name.
  if (name == nullptr || *name == m_encoding) return;
  const int32_t cp = GetCodePageOfEncoding(*name);
  // A 16- or 32-bit encoding cannot be applied to a file read as bytes.
  const bool wide = cp == 1200 || cp == 1201 || cp == 65005 || cp == 12000 || cp == 12001;
  // A file read as bytes can switch to another byte encoding. A UTF-16 file, or a wide name, keeps
  // the current encoding and reports it back.
  if (m_unitSize == 1 && !name->empty() && !wide) {
    m_encoding = *name;
  } else {
    *name = m_encoding;
  }
}

bool CXmlTextFile::ReadBlock(char* buffer) {
  errno = 0;
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(m_opLength), m_stream);
  // A short read is an error only when the stream reports one; at the end of the file, got is
  // simply smaller.
  if (got < static_cast<size_t>(m_opLength) && std::ferror(m_stream)) return ReportFileError();
  m_opLength = static_cast<int32_t>(got);
  // The length is counted in units, so an odd trailing byte in a UTF-16 read is not counted.
  m_opTextLength = m_opLength / m_unitSize;
  m_fileOffset += m_opLength;
  CXmlDocument::AddResult(m_results, "read", m_encoding.c_str(),
                          CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, m_opTextLength);
  int32_t removed = 0;
  if (m_unitSize == 2) {
    uint16_t* units = reinterpret_cast<uint16_t*>(buffer);
    int32_t kept = 0;
    for (int32_t i = 0; i < m_opTextLength; ++i) {
      uint16_t u;
      std::memcpy(&u, buffer + 2 * i, 2);
      // Zero units are compacted out of the buffer; for example, 6 units with 2 zeros leave 4 at
      // the front.
      if (u == 0) {
        ++removed;
        continue;
      }
      std::memcpy(units + kept, &u, 2);
      ++kept;
    }
  } else {
    // Byte files drop zero bytes the same way, using std::remove.
    char* end = std::remove(buffer, buffer + m_opTextLength, '\0');
    removed = m_opTextLength - static_cast<int32_t>(end - buffer);
  }
  if (removed > 0) {
    m_opTextLength -= removed;
    CXmlDocument::AddResult(m_results, "nulls_removed", nullptr, CXmlDocument::kResultCount, removed);
  }
  // The swap comes after null removal, so only the kept units are swapped.
  if (m_unitSize == 2 && HasBigEndianFlag(m_flags)) {
    SwapByteOrder16(reinterpret_cast<uint16_t*>(buffer), m_opTextLength);
    CXmlDocument::AddResult(m_results, "endian_swap", nullptr, 0, -1);
  }
  return true;
}

bool CXmlTextFile::HoldBackPartialCharacter(char* buffer) {
  // For UTF-16 files, FindSplitPoint sees units that ReadBlock has already put into host order;
  // byte files give it their byte encoding.
  CXmlTextEncoding encoding(m_unitSize == 2 ? std::string("UTF-16") : ByteEncoding(m_encoding), buffer, m_opTextLength);
  int32_t holdBack = 0;
  if (!encoding.FindSplitPoint(holdBack)) {
    // A block that no cut can repair is reported but still used whole.
    CXmlDocument::AddResult(m_results, "truncation_error", m_encoding.empty() ? "ANSI" : m_encoding.c_str(),
                            CXmlDocument::kResultEncoding, -1);
    return true;
  }
  // A hold-back equal to the whole block is ignored, so reading always advances.
  if (holdBack > 0 && holdBack < m_opTextLength * m_unitSize) {
    // Seeking back makes the next block begin with the held bytes. If 4096 bytes are read and 2
    // are held, 4094 are used and the next read starts 2 bytes earlier.
    m_fileOffset -= holdBack;
    std::fseek(m_stream, m_fileOffset, SEEK_SET);
    m_opLength -= holdBack;
    m_opTextLength -= holdBack / m_unitSize;
    CXmlDocument::AddResult(m_results, "read", nullptr, CXmlDocument::kResultUpdate | CXmlDocument::kResultLength,
                            m_opTextLength);
  }
  return true;
}

bool CXmlTextFile::ReadText(std::string& out) {
  m_results.clear();
  // A zero block length reads nothing and reports an empty read.
  if (m_opLength == 0) {
    CXmlDocument::AddResult(m_results, "read", m_encoding.c_str(),
                            CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, 0);
    return true;
  }
  const int32_t left = m_fileLength - m_fileOffset;
  // The block that reaches the end of the file is the last one; it is shortened to what is left
  // and never holds bytes back.
  const bool last = m_opLength >= left;
  if (last) m_opLength = std::max(left, 0);
  auto converted = [&](const std::string& text, bool loss) {
    out += text;
    CXmlDocument::AddResult(m_results, "converted_to", "", CXmlDocument::kResultEncoding | CXmlDocument::kResultLength,
                            static_cast<int32_t>(text.size()));
    if (loss) CXmlDocument::AddResult(m_results, "conversion_loss", nullptr, 0, -1);
  };
  if ((m_flags & (kUtf16LE | kUtf16BE)) != 0) {
    // The buffer holds whole units plus one spare unit; an m_opLength of 4097 gives 4098 bytes.
    std::string buffer(static_cast<size_t>(m_opLength / 2 * 2 + 2), '\0');
    if (!ReadBlock(buffer.data())) return false;
    if (!last) HoldBackPartialCharacter(buffer.data());
    CXmlTextEncoding encoding("UTF-16", buffer.data(), m_opTextLength);
    // An empty target means the system code page, so the text comes out as UTF-8.
    const std::string text = encoding.ConvertToBytes("");
    converted(text, encoding.loss);
    return true;
  }
  const std::string byteEncoding = ByteEncoding(m_encoding);
  // Byte files whose encoding is not the system code page are converted; otherwise the block is
  // read straight into out.
  if (IsConversionNeeded(byteEncoding, "")) {
    std::string buffer(static_cast<size_t>(m_opLength), '\0');
    if (!ReadBlock(buffer.data())) return false;
    if (!last) HoldBackPartialCharacter(buffer.data());
    CXmlTextEncoding encoding(byteEncoding, buffer.data(), m_opTextLength);
    const std::string text = encoding.ConvertToBytes("");
    converted(text, encoding.loss);
    return true;
  }
  // The block is read directly into the tail of out and trimmed afterwards to the kept length.
  const size_t start = out.size();
  out.reserve(start + static_cast<size_t>(m_opLength) + static_cast<size_t>(m_opLength) / 100);
  out.resize(start + static_cast<size_t>(m_opLength));
  if (!ReadBlock(out.data() + start)) {
    out.resize(start);
    return false;
  }
  const bool detect = m_encoding.empty();
  if (detect) {
    int32_t nonAscii = 0;
    bool cut = false;
    const bool valid = CXmlDocument::DetectUtf8(out.data() + start, m_opTextLength, &nonAscii, &cut);
    // A valid block is taken as UTF-8, and so is one that fails only because a sequence is cut at
    // a block end that is not the file's end.
    if (valid || (cut && !last)) {
      m_encoding = "UTF-8";
      CXmlDocument::AddResult(m_results, "read", "UTF-8", CXmlDocument::kResultUpdate | CXmlDocument::kResultEncoding,
                              -1);
      // UTF-8 is the system code page: the text needs no conversion.
    }
  }
  // The hold-back runs after detection, so it uses an encoding found just above.
  if (!last) HoldBackPartialCharacter(out.data() + start);
  // This drops the removed nulls and any held-back bytes from the end of out.
  out.resize(start + static_cast<size_t>(m_opTextLength));
  if (detect) CXmlDocument::AddResult(m_results, "utf8_detection", nullptr, 0, -1);
  return true;
}

bool CXmlTextFile::WriteBlock(char* buffer, const char* text) {
  // Bytes follow from units; for example, 5 UTF-16 units are 10 bytes.
  const size_t bytes = static_cast<size_t>(m_opTextLength) * static_cast<size_t>(m_unitSize);
  std::string copy;
  const char* data = buffer != nullptr ? buffer : text;
  if (m_unitSize == 2 && HasBigEndianFlag(m_flags)) {
    char* target = buffer;
    // Caller text is swapped in a copy, so the caller's string is left unchanged.
    if (target == nullptr) {
      copy.assign(text, bytes);
      target = copy.data();
    }
    SwapByteOrder16(reinterpret_cast<uint16_t*>(target), m_opTextLength);
    data = target;
    CXmlDocument::AddResult(m_results, "endian_swap", nullptr, 0, -1);
  }
  errno = 0;
  // An empty block writes nothing but still counts as a successful write.
  if (bytes > 0 && std::fwrite(data, 1, bytes, m_stream) != bytes) return ReportFileError();
  m_opLength = static_cast<int32_t>(bytes);
  m_fileOffset += m_opLength;
  CXmlDocument::AddResult(m_results, "write", m_encoding.c_str(),
                          CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, m_opTextLength);
  return true;
}

bool CXmlTextFile::WriteText(std::string_view text, int32_t length) {
  m_results.clear();
  if (length >= 0 && static_cast<size_t>(length) < text.size()) text = text.substr(0, static_cast<size_t>(length));
  if (text.empty()) {
    CXmlDocument::AddResult(m_results, "write", m_encoding.c_str(),
                            CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, 0);
    return true;
  }
  const int32_t textLength = static_cast<int32_t>(text.size());
  // Text for a UTF-16 file is converted from the system code page into units, and WriteBlock swaps
  // them when the file is big-endian.
  if (m_unitSize == 2) {
    CXmlTextEncoding encoding("", text.data(), textLength);
    std::string units = encoding.ConvertToBytes("UTF-16");
    CXmlDocument::AddResult(m_results, "converted_from", "",
                            CXmlDocument::kResultEncoding | CXmlDocument::kResultLength, textLength);
    m_opTextLength = static_cast<int32_t>(units.size() / 2);
    return WriteBlock(units.data(), nullptr);
  }
  // Text already in the file's encoding is written as it is, without a copy.
  if (!IsConversionNeeded(m_encoding, "")) {
    m_opTextLength = textLength;
    return WriteBlock(nullptr, text.data());
  }
  CXmlTextEncoding encoding("", text.data(), textLength);
  std::string bytes = encoding.ConvertToBytes(m_encoding.c_str());
  CXmlDocument::AddResult(m_results, "converted_from", "", CXmlDocument::kResultEncoding | CXmlDocument::kResultLength,
                          textLength);
  if (encoding.loss) CXmlDocument::AddResult(m_results, "conversion_loss", nullptr, 0, -1);
  m_opTextLength = static_cast<int32_t>(bytes.size());
  return WriteBlock(bytes.data(), nullptr);
}

bool CXmlTextFile::CommitReplacement() {
  if (m_tempPath.empty()) return true;
  // The temporary path is taken out first, so a second call finds nothing to commit.
  const std::string temp = std::move(m_tempPath);
  m_tempPath.clear();
  // After a failed write, the temporary file is removed and the target is left as it was.
  if (m_writeFailed) {
    ::unlink(temp.c_str());
    return false;
  }
  errno = 0;
  // rename puts the complete file in place of the target in a single step.
  if (::rename(temp.c_str(), m_path.c_str()) != 0) {
    ReportFileError();
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool CXmlTextFile::Close() {
  if (m_stream == nullptr) return false;
  errno = 0;
  bool ok = true;
  // The stream is dropped even if fclose fails, and the rename decision still follows.
  if (std::fclose(m_stream) != 0) ok = ReportFileError();
  m_stream = nullptr;
  if (!CommitReplacement()) ok = false;
  m_flags &= ~kModeBits;
  return ok;
}

bool CXmlTextFile::AtStart() const {
  // Reading counts as being near the start while the last block began within 5 bytes of the file's
  // beginning; writing does while the offset is under 5.
  if ((m_flags & kRead) != 0) return m_fileOffset < m_opLength + 5;
  if ((m_flags & kWrite) != 0) return m_fileOffset < 5;
  return false;
}

// ---- Chunk mode ----------------------------------------------------------------

bool CXmlTextFile::ReadNextChunk() {
  // This needs an open stream, an attached document text and unread bytes left in the file.
  if (m_stream == nullptr || m_documentText == nullptr || m_fileOffset >= m_fileLength) return false;
  std::string& text = *m_documentText;
  // m_keptFrom is the first document byte still needed; everything before it is dropped below.
  m_keptFrom = std::clamp(m_keptFrom, 0, static_cast<int32_t>(text.size()));
  m_lastKeptFrom = m_keptFrom;
  if (m_captureStart >= 0) {
    // A capture that began in the dropped part saves that part in m_captured and continues from
    // offset 0; a later start moves back by the same amount. With keptFrom 100 and captureStart
    // 40, 60 bytes are saved.
    if (m_captureStart < m_keptFrom) {
      m_captured.append(text, static_cast<size_t>(m_captureStart), static_cast<size_t>(m_keptFrom - m_captureStart));
      m_captureStart = 0;
    } else {
      m_captureStart -= m_keptFrom;
    }
  }
  const int32_t kept = static_cast<int32_t>(text.size()) - m_keptFrom;
  // When more than half the text must be kept, the block size doubles so that each read still adds
  // enough new text.
  if (kept > static_cast<int32_t>(text.size()) / 2) m_blockSize *= 2;
  text.erase(0, static_cast<size_t>(m_keptFrom));
  // At least half a block is read, rounded down to a multiple of 4 and then increased by 4. A
  // 4096-byte block with 1000 bytes kept reads 3100.
  m_opLength = std::max(m_blockSize - kept, m_blockSize / 2) / 4 * 4 + 4;
  std::string chunk;
  const bool ok = ReadText(chunk);
  text += chunk;
  m_keptFrom = 0;
  return ok;
}

// Returns where the capture began in the current text, which is 0 if it began in dropped text, and
// moves the saved dropped part into out.
int32_t CXmlTextFile::EndCapture(std::string& out) {
  const int32_t start = m_captureStart;
  m_captureStart = -1;
  out = std::move(m_captured);
  m_captured.clear();
  return start;
}

bool CXmlTextFile::WriteChunk(std::string& text, int32_t length, bool flush) {
  m_results.clear();
  // A negative or too-large length means the whole text.
  if (length < 0 || static_cast<size_t>(length) > text.size()) length = static_cast<int32_t>(text.size());
  if (length > 0) {
    // When no encoding is set yet, the first write takes it from the text's declaration, or uses
    // UTF-8 if there is none.
    if (m_fileOffset == 0 && m_encoding.empty()) {
      m_encoding = CXmlDocument::FindDeclaredEncoding(text);
      if (m_encoding.empty()) m_encoding = "UTF-8";
    }
    if (!WriteText(text, length)) return false;
    // The written bytes are removed from the front of text; the rest waits for a later call.
    text.erase(0, static_cast<size_t>(length));
  }
  if (flush) {
    errno = 0;
    if (std::fflush(m_stream) != 0) return ReportFileError();
  }
  return true;
}

// ---- Conversions between UTF-8 and the system code page ----------------------

std::string CXmlDocument::Utf8ToAnsi(std::string_view text, bool* outLoss) {
  // An empty target name means the system code page, and outLoss reports whether any character
  // could not be represented.
  CXmlTextEncoding encoding("UTF-8", text.data(), static_cast<int32_t>(text.size()));
  std::string out = encoding.ConvertToBytes("");
  if (outLoss != nullptr) *outLoss = encoding.loss;
  return out;
}

std::string CXmlDocument::AnsiToUtf8(std::string_view text) {
  CXmlTextEncoding encoding("", text.data(), static_cast<int32_t>(text.size()));
  return encoding.ConvertToBytes("UTF-8");
}
