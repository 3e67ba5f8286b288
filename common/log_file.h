// CLogFile writes text lines, each with a level, to a log file (through the
// buffered ANSI text writer, lines ended by CR LF), to the debugger output,
// or to both. Lines above the maximum level are dropped. Each line may be
// prefixed, in this order, by the line counter, the local time stamp with
// milliseconds, the seconds since Open, the level and an indent of three
// blanks per level (at least one). The engine opens its log with the time
// stamp and the indent (kLineTimeStamp | kLineIndent) and maximum level
// kLogDetail, which gives lines like
//   "2024-03-05T14.07.09.123  text" (level 0), "...123       text" (level 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/text_file.h"
#include "platform/win/local_time.h"

// The local time as "YYYY-MM-DDTHH.MM.SS": no colon, so it serves file names.
std::string GetTimeStampForFileName(const pvl::win::SystemTime& time);
std::string GetTimeStampForFileName();

// The levels of log lines. The log itself knows no names; by its callers'
// convention level 0 carries errors and higher levels carry more detail.
inline constexpr int32_t kLogError = 0;
inline constexpr int32_t kLogWarning = 1;  // a step skipped or found nothing to do
inline constexpr int32_t kLogInfo = 2;     // a step done; the engine's level unless SETLOGLEVEL
inline constexpr int32_t kLogDetail = 5;   // each step's start, end and values

class CLogFile {
 public:
  // Open flags.
  static constexpr uint32_t kOpenFile = 0x01;           // the name unchanged
  static constexpr uint32_t kOpenTempDirectory = 0x02;  // in the temporary folder
  static constexpr uint32_t kOpenTimeStamped = 0x04;    // name + time stamp + ".Log"
  static constexpr uint32_t kOpenDebugOutput = 0x40;    // copy lines to the debugger
  // Line flags.
  static constexpr uint32_t kLineTimeStamp = 0x001;
  static constexpr uint32_t kLineElapsed = 0x002;
  static constexpr uint32_t kLineLevel = 0x004;
  static constexpr uint32_t kLineCounter = 0x008;
  static constexpr uint32_t kLineIndent = 0x100;
  // States.
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kOpen = 1;
  static constexpr int32_t kPaused = 2;

  CLogFile() = default;
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // 0 opened; 1 the file cannot be created; 4 already open or paused;
  // 5 neither a file flag nor 0x40; 6 open flags 0.
  int Open(const std::string& name, uint32_t openFlags, uint32_t lineFlags, int32_t maxLevel);
  int Open(uint32_t openFlags, uint32_t lineFlags, int32_t maxLevel);
  // Always 0; the line is written only while open and level <= max level.
  int WriteLine(const std::string& text, int32_t level);
  int Printf(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // 0, or 2 when there is no file output or the log is closed.
  int Close();
  int Pause();   // 0, or 2 unless open
  int Resume();  // 0, or 3 unless paused
  int Delete();  // closes and removes the file; 0
  int Restart(); // Delete, then Open with the last name and flags; 0
  // Copies the log file (what has reached the disk) to target, or to
  // "CopyOfLogfile.Log" in the temporary folder when target is empty, and
  // puts the copy's name into the caller's buffer. 0 done, 1 failed (also
  // when the name does not fit the buffer).
  int CopyTo(const std::string& target, char* nameBuffer, size_t bufferSize);

  int32_t GetMaxLevel() const { return maxLevel_; }
  void SetMaxLevel(int32_t level) { maxLevel_ = level; }
  uint32_t GetOpenFlags() const { return openFlags_; }
  int32_t GetState() const { return state_; }
  const std::string& GetFileName() const { return fileName_; }

 private:
  std::unique_ptr<CTextFileWriter> stream_;
  uint32_t lineFlags_ = 0;
  int32_t maxLevel_ = 0;
  int32_t state_ = kClosed;
  uint32_t openFlags_ = 0;
  int32_t lineCounter_ = 0;
  int64_t openSeconds_ = 0;
  uint32_t openMilliseconds_ = 0;
  std::string fileName_;
  std::string givenName_;
  bool toFile_ = false;
  std::string line_;
  std::string printfText_;
};

// Fixed-level logging on a given log; a null log is ignored.
void LogLevel0(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLevel1(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLevel2(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLevel5(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
