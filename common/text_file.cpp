/*
 * Reads and writes line-based text through a 1024-byte buffer in one of four encodings, converting
 * between a code page, UTF-8 and UTF-16. CTextFile holds the file pointer, its optional ownership,
 * the mode and the code-page conversions both sides share; the lossy flag those conversions set
 * stays until ClearLossy. CTextFileWriter turns ANSI or UTF-16 text into bytes through PutUnits,
 * PutCodePoint and PutByte, and Flush hands the buffer to the file. CTextFileReader refills its
 * buffer in FillBuffer and decodes it in GetByte and GetCodeUnit. ReadLineUnits keeps one
 * pushed-back unit, the one that ended the previous line, between calls.
 */
#include "common/text_file.h"

#include "platform/win/code_page.h"

using pvl::win::File;

namespace {

// UTF-16 surrogate halves: high D800 to DBFF, low DC00 to DFFF; a pair is a high unit followed
// directly by a low one.
bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Both the system code page and the explicit UTF-8 page take the UTF-8 path in WideToAnsi.
bool IsUtf8CodePage(uint32_t cp) { return cp == pvl::win::kCodePageAnsi || cp == pvl::win::kCodePageUtf8; }

}  // namespace

// ---------------------------------------------------------------------------
// CTextFile

CTextFile::~CTextFile() { CTextFile::Close(); }

// Needs an attached pointer and the File's own open state, so a failed OpenOwned still leaves the
// object unopened.
bool CTextFile::IsOpen() const { return file_ && file_->IsOpen(); }

void CTextFile::Close() {
  // An attached file is not closed here, and file_ keeps pointing at it.
  if (!owned_) return;
  owned_->Close();
  owned_.reset();
  // file_ pointed into owned_, so it is cleared along with it.
  file_ = nullptr;
}

bool CTextFile::OpenOwned(const std::string& path, uint32_t flags) {
  owned_ = std::make_unique<File>();
  // file_ is set before Open, so when Open fails IsOpen reads the File's closed state instead of a
  // null pointer.
  file_ = owned_.get();
  return owned_->Open(path, flags);
}

std::u16string CTextFile::AnsiToWide(std::string_view text) {
  // A failed conversion gives an empty string and does not set the lossy flag.
  return pvl::win::MultiByteToWide(codePage_, text).value_or(std::u16string());
}

std::string CTextFile::WideToAnsi(std::u16string_view text) {
  using pvl::win::ConversionErrors;
  if (IsUtf8CodePage(codePage_)) {
    // Only a lone surrogate half cannot be shown in UTF-8.
    for (size_t i = 0; i < text.size(); ++i) {
      if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        // A valid pair is stepped over as one character.
        ++i;
      } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
        lossy_ = true;
        break;
      }
    }
    // The scan only sets the flag; the conversion itself is left to Utf16ToUtf8 in either case.
    return pvl::win::Utf16ToUtf8(text);
  }
  // The whole text is tried strictly first; the slower per-character path runs only when that
  // fails.
  if (auto whole = pvl::win::WideToMultiByte(codePage_, text, ConversionErrors::kStrict)) {
    return *whole;
  }
  // With an unsupported page every piece would fail, so the result is empty rather than a string
  // of default characters.
  if (!pvl::win::IsCodePageSupported(codePage_)) return std::string();
  // Some character does not exist in the code page: convert character by
  // character and put the default character in place of each missing one.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A surrogate pair is converted as one piece so that its halves are not replaced separately.
    size_t len = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
    if (auto piece = pvl::win::WideToMultiByte(codePage_, text.substr(i, len), ConversionErrors::kStrict)) {
      out += *piece;
    } else {
      out += defaultChar_ ? defaultChar_ : '?';
      lossy_ = true;
    }
    i += len;
  }
  return out;
}

// ---------------------------------------------------------------------------
// CTextFileWriter

CTextFileWriter::CTextFileWriter(const std::string& fileName, int32_t mode) : CTextFile(mode) {
  // WriteBom checks IsOpen, so a file that failed to open gets no mark.
  OpenOwned(fileName, pvl::win::kFileModeCreate | pvl::win::kFileModeWrite |
                          pvl::win::kFileShareExclusive);
  WriteBom();
}

CTextFileWriter::CTextFileWriter(File& file, int32_t mode) : CTextFile(mode) {
  Attach(file);
  WriteBom();
}

// Calls the writer's Close by name so the buffer is flushed while the writer part still exists;
// the base destructor then finds nothing to flush.
CTextFileWriter::~CTextFileWriter() { CTextFileWriter::Close(); }

void CTextFileWriter::Close() {
  // Flushes before the base Close, which destroys an owned file.
  if (IsOpen()) Flush();
  CTextFile::Close();
}

void CTextFileWriter::WriteBom() {
  if (!IsOpen()) return;
  // UTF-16 marks go through PutCodePoint so their byte order follows the mode: FE FF big-endian,
  // FF FE little-endian. ANSI gets no mark.
  if (mode_ == kUtf16BigEndian || mode_ == kUtf16LittleEndian) {
    PutCodePoint(0xFEFF);
  } else if (mode_ == kUtf8) {
    PutByte(0xEF);
    PutByte(0xBB);
    PutByte(0xBF);
  }
}

void CTextFileWriter::PutByte(unsigned char byte) {
  // index_ is the last used slot and starts at -1, so all 1024 bytes fill before a flush: with
  // index_ at 1023 the next byte flushes first and lands at 0.
  if (index_ + 1 >= static_cast<int32_t>(kBufferSize)) Flush();
  buffer_[++index_] = byte;
}

void CTextFileWriter::Flush() {
  if (index_ < 0) return;
  size_t size = static_cast<size_t>(index_) + 1;
  // index_ is reset before the write, so a failed write drops the buffered bytes instead of
  // retrying them.
  index_ = -1;
  std::string message;
  // A missing file counts as a failed write; only the first failure's message is kept in
  // writeError_.
  if (!file_ || !file_->Write(buffer_, size, &message)) {
    // Recorded, not thrown: the caller of a log line cannot act on it.
    if (!writeFailed_) writeError_ = file_ ? message : "no file";
    writeFailed_ = true;
  }
}

void CTextFileWriter::PutCodePoint(char16_t unit) {
  // Modes 0 and 3 take the UTF-8 branches below, at most three bytes per unit. Example: U+00E9
  // gives C3 A9 and U+20AC gives E2 82 AC.
  if (mode_ == kUtf16BigEndian) {
    PutByte(static_cast<unsigned char>(unit >> 8));
    PutByte(static_cast<unsigned char>(unit & 0xFF));
  } else if (mode_ == kUtf16LittleEndian) {
    PutByte(static_cast<unsigned char>(unit & 0xFF));
    PutByte(static_cast<unsigned char>(unit >> 8));
  } else if (unit <= 0x7F) {
    PutByte(static_cast<unsigned char>(unit));
  } else if (unit <= 0x7FF) {
    PutByte(static_cast<unsigned char>(0xC0 | (unit >> 6)));
    PutByte(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
  } else {
    PutByte(static_cast<unsigned char>(0xE0 | (unit >> 12)));
    PutByte(static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F)));
    PutByte(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
  }
}

void CTextFileWriter::PutUnits(std::u16string_view units) {
  // ANSI mode counts as UTF-8 here, as it does in PutCodePoint.
  bool utf8 = mode_ != kUtf16BigEndian && mode_ != kUtf16LittleEndian;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (utf8 && IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written F0 9F 98 80.
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      PutByte(static_cast<unsigned char>(0xF0 | (cp >> 18)));
      PutByte(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
      PutByte(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
      PutByte(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
      ++i;
    } else {
      PutCodePoint(u);
    }
  }
}

void CTextFileWriter::NewLine() {
  // In the other modes each line-end unit is encoded, giving 0D 0A in UTF-8 and four bytes in
  // UTF-16.
  if (mode_ == kAnsi) {
    PutByte(0x0D);
    PutByte(0x0A);
  } else {
    PutCodePoint(13);
    PutCodePoint(10);
  }
}

void CTextFileWriter::WriteAnsi(std::string_view text) {
  // ANSI bytes pass through unchanged; other modes decode them with the code page first, so a
  // failed decode writes nothing.
  if (mode_ == kAnsi) {
    for (char c : text) PutByte(static_cast<unsigned char>(c));
  } else {
    PutUnits(AnsiToWide(text));
  }
}

void CTextFileWriter::WriteWide(std::u16string_view text) {
  // Wide text ends at its first zero unit, as a terminated string would.
  text = text.substr(0, text.find(u'\0'));
  if (mode_ == kAnsi) {
    // Conversion to the code page may set the lossy flag.
    for (char c : WideToAnsi(text)) PutByte(static_cast<unsigned char>(c));
  } else {
    PutUnits(text);
  }
}

// ---------------------------------------------------------------------------
// CTextFileReader

CTextFileReader::CTextFileReader(const std::string& fileName) {
  // A file that fails to open is marked at its end, so ReadLine returns false at once; DetectBom
  // leaves that mark alone.
  if (!OpenOwned(fileName, pvl::win::kFileModeRead | pvl::win::kFileShareDenyWrite)) eof_ = true;
  DetectBom();
}

CTextFileReader::CTextFileReader(File& file) {
  Attach(file);
  if (!IsOpen()) eof_ = true;
  DetectBom();
}

bool CTextFileReader::FillBuffer() {
  // pos_ and count_ are reset first, so a failed or empty read leaves nothing to consume.
  pos_ = count_ = 0;
  if (!IsOpen()) return false;
  auto got = file_->Read(buffer_, kBufferSize);
  // A failed read counts as zero bytes, the same as the end of the file.
  count_ = got.value_or(0);
  return count_ > 0;
}

bool CTextFileReader::PeekByte(unsigned char* byte) {
  // Refills only when the buffer is used up; the byte is looked at, not consumed.
  if (pos_ >= count_ && !FillBuffer()) return false;
  *byte = buffer_[pos_];
  return true;
}

unsigned char CTextFileReader::GetByte() {
  // The unit pushed back by ReadLineUnits comes first; in ANSI mode it was a byte, so its low 8
  // bits give it back.
  if (pushedBack_) {
    pushedBack_ = false;
    return static_cast<unsigned char>(pushedUnit_ & 0xFF);
  }
  unsigned char byte = 0;
  if (!PeekByte(&byte)) {
    // The end sets eof_ and returns 0, so callers must test IsEof instead of the value.
    eof_ = true;
    return 0;
  }
  ++pos_;
  return byte;
}

char16_t CTextFileReader::GetCodeUnit() {
  if (pushedBack_) {
    pushedBack_ = false;
    return pushedUnit_;
  }
  // Second half of a four-byte sequence decoded on the previous call.
  if (pendingLow_) {
    pendingLow_ = false;
    return lowSurrogate_;
  }
  if (mode_ == kUtf8) {
    unsigned char b0 = GetByte();
    if (b0 < 0x80) return b0;
    // Continuation bytes expected from the lead: 110xxxxx one, 1110xxxx two, 11110xxx three.
    int more = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return 0xFFFD;  // a stray continuation byte or no lead byte at all
    // The lead keeps 5, 4 or 3 payload bits. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9.
    char32_t cp = b0 & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
      unsigned char b = 0;
      // A byte that does not continue the sequence is left for the next
      // call instead of being swallowed.
      if (!PeekByte(&b) || (b & 0xC0) != 0x80) return 0xFFFD;
      ++pos_;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (more == 3) {
      // Example: F0 9F 98 80 gives 0x1F600; less 0x10000 is 0xF600, so D800 + 0x3D = D83D is
      // returned now and DC00 + 0x200 = DE00 on the next call.
      if (cp < 0x10000 || cp > 0x10FFFF) return 0xFFFD;
      cp -= 0x10000;
      pendingLow_ = true;
      lowSurrogate_ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      return static_cast<char16_t>(0xD800 + (cp >> 10));
    }
    return static_cast<char16_t>(cp);
  }
  // UTF-16 modes read two bytes in file order; past the end the missing bytes come back as 0.
  unsigned char first = GetByte();
  unsigned char second = GetByte();
  return mode_ == kUtf16BigEndian ? static_cast<char16_t>((first << 8) | second)
                                  : static_cast<char16_t>((second << 8) | first);
}

void CTextFileReader::DetectBom() {
  if (!IsOpen()) return;
  // The third byte of a UTF-8 mark is read only when these two match EF BB.
  unsigned char b0 = GetByte(), b1 = GetByte();
  if (!eof_ && b0 == 0xFF && b1 == 0xFE) {
    mode_ = kUtf16LittleEndian;
  } else if (!eof_ && b0 == 0xFE && b1 == 0xFF) {
    mode_ = kUtf16BigEndian;
  } else if (!eof_ && b0 == 0xEF && b1 == 0xBB && GetByte() == 0xBF && !eof_) {
    mode_ = kUtf8;
  } else {
    // No mark means ANSI; seeking back to the start returns the bytes just read to the text and
    // clears an end reached on a file shorter than a mark.
    mode_ = kAnsi;
    Rewind();
  }
}

void CTextFileReader::Rewind() {
  // Drops any pushed-back or pending unit and restarts line tracking, since they belong to the old
  // position.
  pushedBack_ = false;
  pendingLow_ = false;
  if (IsOpen()) file_->Seek(0);
  pos_ = count_ = 0;
  firstLine_ = true;
  eof_ = false;
}

uint64_t CTextFileReader::GetLengthInUnits() const {
  if (!IsOpen()) return 0;
  uint64_t length = file_->Length().value_or(0);
  // ReadAll uses this as a capacity hint; in UTF-8 mode it counts bytes, which is never fewer than
  // the UTF-16 units they decode to.
  return mode_ == kUtf16BigEndian || mode_ == kUtf16LittleEndian ? length / 2 : length;
}

char16_t CTextFileReader::GetUnitOfMode() { return mode_ == kAnsi ? GetByte() : GetCodeUnit(); }

template <typename Unit, typename Get>
bool CTextFileReader::ReadLineUnits(std::basic_string<Unit>& line, Get get) {
  line.clear();
  if (eof_) return false;
  // On later calls this first unit is the one that ended the previous line, pushed back below; on
  // the first line it is already text.
  char16_t unit = get();
  if (firstLine_) {
    firstLine_ = false;
  } else if (unit == '\r') {
    // What ended the previous line: CR, CR LF or LF.
    unit = get();
    if (unit == '\n' && !eof_) unit = get();
  } else if (unit == '\n') {
    unit = get();
  }
  // Reading stops at CR, LF or the end; the stopping unit is kept for the next call.
  while (!eof_ && unit != '\r' && unit != '\n') {
    line.push_back(static_cast<Unit>(unit));
    unit = get();
  }
  pushedUnit_ = unit;
  // Nothing is pushed back at the end, so the next call returns false. A text ending in a line end
  // yields a last, empty line: 'abc' CR LF gives 'abc' and then ''.
  pushedBack_ = !eof_;
  return true;
}

bool CTextFileReader::ReadLine(std::string& line) {
  // Units are read in the file's own width and converted once per line; WideToAnsi may set the
  // lossy flag.
  if (mode_ == kAnsi) return ReadLineUnits(line, [this] { return static_cast<char16_t>(GetByte()); });
  std::u16string units;
  bool ok = ReadLineUnits(units, [this] { return GetCodeUnit(); });
  line = WideToAnsi(units);
  return ok;
}

bool CTextFileReader::ReadLine(std::u16string& line) {
  if (mode_ != kAnsi) return ReadLineUnits(line, [this] { return GetCodeUnit(); });
  std::string bytes;
  bool ok = ReadLineUnits(bytes, [this] { return static_cast<char16_t>(GetByte()); });
  // ANSI bytes are decoded with the code page; a failed decode gives an empty line but still
  // returns true.
  line = AnsiToWide(bytes);
  return ok;
}

bool CTextFileReader::ReadAll(std::string& result, std::string_view separator) {
  if (!IsOpen()) return false;
  result.clear();
  // The separator goes only between lines, never after the last one.
  result.reserve(GetLengthInUnits() + 2);
  std::string line;
  for (bool first = true; ReadLine(line); first = false) {
    if (!first) result += separator;
    result += line;
  }
  return true;
}

bool CTextFileReader::ReadAll(std::u16string& result, std::u16string_view separator) {
  if (!IsOpen()) return false;
  result.clear();
  result.reserve(GetLengthInUnits() + 2);
  std::u16string line;
  for (bool first = true; ReadLine(line); first = false) {
    if (!first) result += separator;
    result += line;
  }
  return true;
}
