// The layer between an XML document's text (UTF-8, the system code page)
// and files: byte-order marks, the file's encoding, block reading and
// writing with conversion, NUL removal, big-endian UTF-16, and a result list
// (a small XML text) that reports every step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The code page of an encoding name: 0 for the empty name (the system code
// page), 65005 for names beginning "UTF-32" (32-bit code points), -1 for an
// unknown name.
int32_t GetCodePageOfEncoding(std::string_view name);
bool IsConversionNeeded(std::string_view a, std::string_view b);
bool CodePageTakesNoDefaultChar(int32_t codePage);
bool HasBigEndianFlag(int32_t flags);
void SwapByteOrder16(uint16_t* units, int32_t count);

// One conversion between encodings. The source is bytes, 16-bit units or
// 32-bit code points depending on its encoding; the result is the same.
struct CXmlTextEncoding {
  std::string targetEncoding;  // empty: the system code page
  std::string sourceEncoding;
  const void* source = nullptr;
  int32_t sourceLength = 0;    // in source units
  int32_t resultLength = 0;    // in: room in the destination; out: units produced
  bool loss = false;           // a character had no equivalent in the target

  CXmlTextEncoding(std::string_view sourceEncodingName, const void* sourceText, int32_t length)
      : sourceEncoding(sourceEncodingName), source(sourceText), sourceLength(length) {}

  // Converts into the destination (or only counts with a null one); a given
  // target name replaces the stored one. Returns the units produced.
  int32_t Convert(void* destination, const char* target = nullptr);
  // How many trailing bytes of a block belong to a character that the next
  // block completes; false when no split point was found.
  bool FindSplitPoint(int32_t& outHoldBack);

  // The whole conversion as bytes of the target (for UTF-16, host-order
  // units; for code points, 32-bit values).
  std::string ConvertToBytes(const char* target = nullptr);
};

class CXmlTextFile {
 public:
  enum : int32_t {
    kUtf16LE = 0x1,
    kUtf8Bom = 0x4,
    kRead = 0x10,
    kWrite = 0x20,
    kAppend = 0x40,
    kUtf16BE = 0x80,
    kModeBits = kRead | kWrite | kAppend,
    kBomBits = kUtf16LE | kUtf8Bom | kUtf16BE,
  };

  CXmlTextFile() = default;
  explicit CXmlTextFile(int32_t flags) : m_flags(flags) {}
  ~CXmlTextFile();
  CXmlTextFile(const CXmlTextFile&) = delete;
  CXmlTextFile& operator=(const CXmlTextFile&) = delete;

  bool Open(const std::string& path);
  void MatchEncoding(std::string* name);
  bool ReadText(std::string& out);
  bool WriteText(std::string_view text, int32_t length = -1);
  bool ReadBlock(char* buffer);
  bool WriteBlock(char* buffer, const char* text);
  bool HoldBackPartialCharacter(char* buffer);
  bool Close();
  bool ReportFileError();
  bool AtStart() const;

  // Chunk mode (the document's file mode).
  bool ReadNextChunk();
  void StartCapture(int32_t offset) { m_captureStart = offset; }
  int32_t EndCapture(std::string& out);
  bool WriteChunk(std::string& text, int32_t length, bool flush);

  int32_t m_flags = 0;
  int32_t m_opLength = 0;       // bytes of the next block read, or of the last block written
  int32_t m_blockSize = 0x4000;
  int32_t m_fileLength = 0;
  int32_t m_fileOffset = 0;     // bytes read or written so far, the BOM included
  int32_t m_unitSize = 1;
  int32_t m_opTextLength = 0;   // units of text in the last block
  std::string m_results;
  std::string m_encoding;
  std::string* m_documentText = nullptr;  // chunk mode
  int32_t m_keptFrom = 0;       // chunk mode: the text before this offset is no longer needed
  int32_t m_lastKeptFrom = 0;
  int32_t m_captureStart = -1;
  std::string m_captured;

 private:
  bool CommitReplacement();

  std::FILE* m_stream = nullptr;
  // A file opened for writing is written under a temporary name beside it
  // and renamed over the target when it is closed without error, so that a
  // failed write never destroys the file it was meant to replace.
  std::string m_path;
  std::string m_tempPath;
  bool m_writeFailed = false;
};
