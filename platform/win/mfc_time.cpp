/*
 * Implements CTime as a count of Unix seconds that is turned into calendar fields only when read.
 * Each getter and Format call localtime_r afresh through LocalFields, FormatGmt uses gmtime_r
 * instead, and both pass the fields to Strftime.
 */
#include "platform/win/mfc_time.h"

#include <time.h>

namespace {

struct tm LocalFields(int64_t t) {
  time_t secs = static_cast<time_t>(t);
  struct tm tm {};
  ::localtime_r(&secs, &tm);
  return tm;
}

std::string Strftime(const char* format, const struct tm& tm) {
  if (!format || !*format) return {};
  // strftime returns 0 both when the buffer is too short and when the text is empty, so the buffer
  // grows fourfold (64, 256, 1024, ...) for up to eight tries, and an empty string comes back when
  // no size gives text.
  std::string out(64, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    size_t n = ::strftime(out.data(), out.size(), format, &tm);
    if (n > 0) {
      out.resize(n);
      return out;
    }
    out.resize(out.size() * 4);
  }
  return {};  // the format gives an empty text
}

}  // namespace

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  struct tm tm {};
  // mktime takes years since 1900 and months 0-11, so 2024-03-05 becomes tm_year 124, tm_mon 2; it
  // also normalizes fields out of range, so day 32 of January reads as 1 February.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = dst < 0 ? -1 : (dst > 0 ? 1 : 0);
  time_ = static_cast<int64_t>(::mktime(&tm));
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<int64_t>(::time(nullptr))); }

int CTime::GetYear() const { return LocalFields(time_).tm_year + 1900; }
int CTime::GetMonth() const { return LocalFields(time_).tm_mon + 1; }
int CTime::GetDay() const { return LocalFields(time_).tm_mday; }
int CTime::GetHour() const { return LocalFields(time_).tm_hour; }
int CTime::GetMinute() const { return LocalFields(time_).tm_min; }
int CTime::GetSecond() const { return LocalFields(time_).tm_sec; }
// tm_wday counts Sunday as 0, so the +1 gives 1 for Sunday through 7 for Saturday.
int CTime::GetDayOfWeek() const { return LocalFields(time_).tm_wday + 1; }

std::string CTime::Format(const char* format) const { return Strftime(format, LocalFields(time_)); }

std::string CTime::FormatGmt(const char* format) const {
  time_t secs = static_cast<time_t>(time_);
  struct tm tm {};
  ::gmtime_r(&secs, &tm);
  return Strftime(format, tm);
}
