/*
 * Implements CLogFile. Open stores the flags and the open time, builds the file name and creates
 * the text writer. Every line goes through WriteLine: Printf and the LogLevel functions only
 * format their text and pass it on. WriteLine adds the prefixes chosen by the line flags and sends
 * the line to the writer, the debugger or both. Open moves the log from closed to open, Pause and
 * Resume switch it between open and paused, and Close or Delete closes it; only an open log
 * writes.
 */
#include "common/log_file.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/win/debug_output.h"
#include "platform/win/file_ops.h"
#include "platform/win/temp_folder.h"

namespace {

struct Now {
  int64_t seconds;
  uint32_t nanoseconds;
};

// Splits the wall-clock time since the epoch into whole seconds and the remaining nanoseconds, the
// pair that both Open and WriteLine take their time stamps and elapsed time from.
Now CurrentTime() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return Now{ns / 1000000000, static_cast<uint32_t>(ns % 1000000000)};
}

// Formats into a 1024-byte stack buffer first, measuring with a copy because vsnprintf consumes
// the list. Only a text of 1024 bytes or more is formatted again, from the untouched original,
// into a string of the exact size. A negative vsnprintf result gives an empty text.
std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[1024];
  int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  // Longer texts are kept whole rather than cut.
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(needed));
  return text;
}

template <typename... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
  // Output longer than 63 bytes is cut to 63.
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n > 0) out.append(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

std::string GetTimeStampForFileName(const pvl::win::SystemTime& t) {
  std::string out;
  AppendFormat(out, "%04d-%02d-%02dT%02d.%02d.%02d", t.year, t.month, t.day, t.hour, t.minute,
               t.second);
  return out;
}

std::string GetTimeStampForFileName() { return GetTimeStampForFileName(pvl::win::GetLocalTime()); }

CLogFile::~CLogFile() {
  Close();
  stream_.reset();
}

int CLogFile::Open(uint32_t openFlags, uint32_t lineFlags, int32_t maxLevel) {
  return Open("", openFlags, lineFlags, maxLevel);
}

int CLogFile::Open(const std::string& name, uint32_t openFlags, uint32_t lineFlags,
                   int32_t maxLevel) {
  // Every setting is stored before the zero-flags check, so a log refused with 6 still keeps its
  // name and flags for Restart.
  if (state_ != kClosed) return 4;
  openFlags_ = openFlags;
  lineFlags_ = lineFlags;
  maxLevel_ = maxLevel;
  lineCounter_ = 0;
  givenName_ = name;
  if (openFlags == 0) return 6;
  // Any of the three file flags means file output; kOpenDebugOutput alone does not.
  toFile_ = (openFlags & (kOpenFile | kOpenTempDirectory | kOpenTimeStamped)) != 0;
  Now now = CurrentTime();
  openSeconds_ = now.seconds;
  openMilliseconds_ = now.nanoseconds / 1000000;

  std::string fileName;
  if (openFlags & kOpenTempDirectory) {
    std::optional<std::string> temp = pvl::win::TempFolder();
    // Without a temporary folder there is no safe place for the file.
    if (!temp) return toFile_ ? 1 : 5;
    fileName = *temp;
    if (fileName.empty() || fileName.back() != '/') fileName += '/';
    if (!(openFlags & kOpenTimeStamped)) fileName += name;
  }
  // Folder "/tmp", name "run" and flags 0x06 give "/tmp/runYYYY-MM-DDTHH.MM.SS.Log"; kOpenFile
  // without kOpenTimeStamped replaces any folder part with the bare name.
  if (openFlags & kOpenTimeStamped) {
    fileName += name;
    fileName += GetTimeStampForFileName(pvl::win::LocalTimeOf(now.seconds, now.nanoseconds));
    fileName += ".Log";
  } else if (openFlags & kOpenFile) {
    fileName = name;
  }

  if (toFile_) {
    // Close keeps the writer, so a log reopened after Close releases its previous writer here.
    if (stream_) {
      stream_->Close();
      stream_.reset();
    }
    stream_ = std::make_unique<CTextFileWriter>(fileName, CTextFile::kAnsi);
    if (!stream_->IsOpen()) return 1;
    fileName_ = fileName;
    state_ = kOpen;
    return 0;
  }
  if (openFlags & kOpenDebugOutput) {
    state_ = kOpen;
    return 0;
  }
  return 5;
}

int CLogFile::WriteLine(const std::string& text, int32_t level) {
  line_.clear();
  // line_ is cleared first, so it is empty after a dropped line. A negative maximum level drops
  // every line, and a paused log drops them too.
  if (state_ != kOpen || maxLevel_ < 0 || level > maxLevel_) return 0;
  ++lineCounter_;
  Now now = CurrentTime();

  if (lineFlags_ & kLineCounter) AppendFormat(line_, "%6d ", lineCounter_);
  if (lineFlags_ & kLineTimeStamp) {
    pvl::win::SystemTime t = pvl::win::LocalTimeOf(now.seconds, now.nanoseconds);
    line_ += GetTimeStampForFileName(t);
    AppendFormat(line_, ".%03hu ", t.milliseconds);
  }
  if (lineFlags_ & kLineElapsed) {
    // Seconds and milliseconds are subtracted separately: opened at 10.900 s and writing at 12.100
    // s gives 2 + (100 - 900) / 1000 = 1.2, printed "(1.200) ".
    double elapsed = static_cast<double>(now.seconds - openSeconds_) +
                     (static_cast<double>(now.nanoseconds / 1000000) - openMilliseconds_) / 1000.0;
    AppendFormat(line_, "(%03.3f) ", elapsed);
  }
  if (lineFlags_ & kLineLevel) AppendFormat(line_, "L:%d ", level);
  if (lineFlags_ & kLineIndent) {
    // "%*s" of a one-blank text: 3 blanks per level, at least one; a negative
    // width left-justifies, so a negative level indents by its absolute value.
    int64_t width = 3 * static_cast<int64_t>(level < 0 ? -static_cast<int64_t>(level) : level);
    line_.append(static_cast<size_t>(width > 1 ? width : 1), ' ');
  }
  line_ += text;
  line_ += '\n';

  if (toFile_ && stream_) {
    // The file gets the line without its '\n' and ends it through NewLine; the debugger gets it
    // with the '\n'.
    stream_->WriteAnsi(std::string_view(line_).substr(0, line_.size() - 1));
    stream_->NewLine();
  }
  if (openFlags_ & kOpenDebugOutput) pvl::win::OutputDebugText(line_);
  return 0;
}

int CLogFile::Printf(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printfText_ = Format(format, args);
  va_end(args);
  return WriteLine(printfText_, level);
}

int CLogFile::Close() {
  // A debug-only log has no file output, so Close returns 2 and leaves it open; Delete is what
  // closes it.
  if (!toFile_ || state_ == kClosed) return 2;
  if (stream_) stream_->Close();
  state_ = kClosed;
  return 0;
}

int CLogFile::Pause() {
  if (state_ != kOpen) return 2;
  state_ = kPaused;
  return 0;
}

int CLogFile::Resume() {
  if (state_ != kPaused) return 3;
  state_ = kOpen;
  return 0;
}

int CLogFile::Delete() {
  Close();
  if (!fileName_.empty()) ::unlink(fileName_.c_str());
  state_ = kClosed;
  return 0;
}

int CLogFile::Restart() {
  // Open's result is not passed on: Restart returns 0 even when the file cannot be created again.
  std::string name = givenName_;
  uint32_t openFlags = openFlags_, lineFlags = lineFlags_;
  int32_t maxLevel = maxLevel_;
  Delete();
  Open(name, openFlags, lineFlags, maxLevel);
  return 0;
}

int CLogFile::CopyTo(const std::string& target, char* nameBuffer, size_t bufferSize) {
  // Zeroing the whole buffer first leaves an empty name on every failure, and because the name is
  // shorter than the buffer, it also ends the copied name with a zero.
  if (nameBuffer && bufferSize) std::memset(nameBuffer, 0, bufferSize);
  std::string copyName = target;
  if (copyName.empty()) {
    std::optional<std::string> temp = pvl::win::TempFolder();
    if (!temp) return 1;
    copyName = *temp;
    if (copyName.empty() || copyName.back() != '/') copyName += '/';
    copyName += "CopyOfLogfile.Log";
  }
  // A name that does not fit the caller's buffer would name another file.
  if (!nameBuffer || copyName.size() >= bufferSize) return 1;
  std::memcpy(nameBuffer, copyName.data(), copyName.size());
  std::string message;
  return pvl::win::CopyFile(fileName_, copyName, false, message) == 0 ? 0 : 1;
}

namespace {

// Shared by the fixed-level functions: it formats the caller's arguments and writes them at the
// given level; a null log gets no formatting at all.
void LogAtLevel(CLogFile* log, int32_t level, const char* format, va_list args) {
  if (!log) return;
  log->WriteLine(Format(format, args), level);
}

}  // namespace

// Defines one variadic function per level, which starts the argument list and forwards it to
// LogAtLevel; va_end runs after the line is written.
#define PVL_DEFINE_LOG_LEVEL(NAME, LEVEL)          \
  void NAME(CLogFile* log, const char* format, ...) { \
    va_list args;                                  \
    va_start(args, format);                        \
    LogAtLevel(log, LEVEL, format, args);          \
    va_end(args);                                  \
  }

PVL_DEFINE_LOG_LEVEL(LogLevel0, kLogError)
PVL_DEFINE_LOG_LEVEL(LogLevel1, kLogWarning)
PVL_DEFINE_LOG_LEVEL(LogLevel2, kLogInfo)
PVL_DEFINE_LOG_LEVEL(LogLevel5, kLogDetail)
