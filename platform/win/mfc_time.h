// CTime: a point in time with one-second resolution, read and formatted in
// local time (daylight saving as the system decides).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/file_time.h"

class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t unix_seconds) : time_(unix_seconds) {}
  // Local calendar fields (month 1-12); dst < 0 lets the system decide.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
  explicit CTime(const FILETIME& file_time) : time_(pvl::win::UnixFromFileTime(file_time)) {}

  static CTime GetCurrentTime();

  int64_t GetTime() const { return time_; }
  int GetYear() const;
  int GetMonth() const;      // 1-12
  int GetDay() const;        // 1-31
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday

  // strftime formats of the local time and of UTC.
  std::string Format(const char* format) const;
  std::string FormatGmt(const char* format) const;

  auto operator<=>(const CTime&) const = default;

 private:
  int64_t time_ = 0;
};
