// Buffered text files in one of four encodings: ANSI (bytes in a code page;
// the system's own code page is UTF-8), UTF-16 big-endian, UTF-16
// little-endian and UTF-8. CTextFileWriter writes ANSI or wide (UTF-16) text
// in the file's encoding after the matching byte order mark; CTextFileReader
// detects the encoding from the mark and reads lines or the whole file.
//
// All file access goes through a 1024-byte buffer: written data reaches the
// disk when the buffer fills and at Close, not per line. Nothing here
// throws: a file that cannot be opened leaves the object unopened (writes are
// lost, reads return false), and write errors are recorded (WriteFailed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/file.h"

class CTextFile {
 public:
  enum Mode : int32_t { kAnsi = 0, kUtf16BigEndian = 1, kUtf16LittleEndian = 2, kUtf8 = 3 };
  static constexpr uint32_t kCodePageAnsi = 0;  // CP_ACP: the system code page
  static constexpr size_t kBufferSize = 1024;

  virtual ~CTextFile();
  CTextFile(const CTextFile&) = delete;
  CTextFile& operator=(const CTextFile&) = delete;

  // A file is attached and open.
  bool IsOpen() const;
  // An owned file is closed and forgotten; a file handed in stays as it is.
  virtual void Close();

  int32_t GetMode() const { return mode_; }
  void SetCodePage(uint32_t codePage) { codePage_ = codePage; }
  uint32_t GetCodePage() const { return codePage_; }
  // Replaces characters the code page lacks in wide-to-ANSI conversions;
  // 0 means the system's ('?').
  void SetDefaultChar(char c) { defaultChar_ = c; }
  bool WasLossy() const { return lossy_; }
  void ClearLossy() { lossy_ = false; }

  // Conversions between the code page and UTF-16; empty on failure.
  std::u16string AnsiToWide(std::string_view text);
  // Characters the code page cannot show become the default character and
  // set the lossy flag. In the UTF-8 code page every character can be shown
  // except a lone surrogate half, which becomes U+FFFD and sets the flag.
  std::string WideToAnsi(std::u16string_view text);

 protected:
  explicit CTextFile(int32_t mode = kAnsi) : mode_(mode) {}
  bool OpenOwned(const std::string& path, uint32_t flags);
  void Attach(pvl::win::File& file) { file_ = &file; }

  int32_t mode_;
  pvl::win::File* file_ = nullptr;
  std::unique_ptr<pvl::win::File> owned_;
  bool eof_ = false;
  unsigned char buffer_[kBufferSize];
  char defaultChar_ = 0;
  bool lossy_ = false;
  uint32_t codePage_ = kCodePageAnsi;
};

class CTextFileWriter : public CTextFile {
 public:
  // Creates or truncates the file (owned) and writes the byte order mark.
  CTextFileWriter(const std::string& fileName, int32_t mode);
  // Writes into a file the caller opened and keeps owning.
  CTextFileWriter(pvl::win::File& file, int32_t mode);
  ~CTextFileWriter() override;

  void WriteBom();
  void PutByte(unsigned char byte);
  void Flush();
  // One UTF-16 unit in the file's encoding (UTF-8 for modes 0 and 3).
  void PutCodePoint(char16_t unit);
  void NewLine();
  void WriteAnsi(std::string_view text);
  void WriteWide(std::u16string_view text);
  // Flushes, then closes an owned file.
  void Close() override;

  // A write to the file failed since the writer was made (data was lost).
  bool WriteFailed() const { return writeFailed_; }
  const std::string& WriteError() const { return writeError_; }

  CTextFileWriter& operator<<(const char* text) { WriteAnsi(text ? text : ""); return *this; }
  CTextFileWriter& operator<<(const std::string& text) { WriteAnsi(text); return *this; }
  CTextFileWriter& operator<<(const char16_t* text) { WriteWide(text ? text : u""); return *this; }
  CTextFileWriter& operator<<(const std::u16string& text) { WriteWide(text); return *this; }
  CTextFileWriter& operator<<(char16_t c) { WriteWide(std::u16string_view(&c, 1)); return *this; }
  CTextFileWriter& operator<<(char c) { WriteAnsi(std::string_view(&c, 1)); return *this; }

 private:
  // Units as the encoding wants them; a surrogate pair becomes one UTF-8
  // sequence of four bytes.
  void PutUnits(std::u16string_view units);

  int32_t index_ = -1;  // position of the last byte put into the buffer
  bool writeFailed_ = false;
  std::string writeError_;
};

class CTextFileReader : public CTextFile {
 public:
  // Opens the file (owned) for reading and detects its encoding.
  explicit CTextFileReader(const std::string& fileName);
  // Reads a file the caller opened, from its current position.
  explicit CTextFileReader(pvl::win::File& file);

  bool IsEof() const { return eof_; }
  // The next byte (0 at the end of the file, which sets IsEof).
  unsigned char GetByte();
  // The next UTF-16 unit in the file's encoding. A four-byte UTF-8 sequence
  // gives its surrogate pair in two calls.
  char16_t GetCodeUnit();
  void Rewind();
  // The file's length in bytes, halved for the UTF-16 modes.
  uint64_t GetLengthInUnits() const;

  // One line without its end (CR, LF or CR LF). False at the end of the file.
  bool ReadLine(std::string& line);
  bool ReadLine(std::u16string& line);
  // Every line from here on, joined by the separator. False when no file is open.
  bool ReadAll(std::string& result, std::string_view separator = "\r\n");
  bool ReadAll(std::u16string& result, std::u16string_view separator = u"\r\n");

 private:
  void DetectBom();
  bool PeekByte(unsigned char* byte);
  bool FillBuffer();
  char16_t GetUnitOfMode();  // bytes in mode 0, code units otherwise
  template <typename Unit, typename Get>
  bool ReadLineUnits(std::basic_string<Unit>& line, Get get);

  size_t pos_ = 0;    // next byte of the buffer
  size_t count_ = 0;  // bytes the last read delivered
  bool pushedBack_ = false;
  bool firstLine_ = true;
  char16_t pushedUnit_ = 0;
  bool pendingLow_ = false;  // a low surrogate waits after a four-byte sequence
  char16_t lowSurrogate_ = 0;
};
