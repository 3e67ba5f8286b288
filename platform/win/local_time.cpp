/*
 * Reads the realtime clock into local or UTC calendar fields and the monotonic clock into
 * nanosecond ticks. FromTm converts for both calendar forms.
 */
#include "platform/win/local_time.h"

#include <time.h>

namespace pvl::win {
namespace {

SystemTime FromTm(const struct tm& tm, uint32_t nanoseconds) {
  SystemTime t;
  t.year = static_cast<uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<uint16_t>(tm.tm_mon + 1);
  t.day_of_week = static_cast<uint16_t>(tm.tm_wday);
  t.day = static_cast<uint16_t>(tm.tm_mday);
  t.hour = static_cast<uint16_t>(tm.tm_hour);
  t.minute = static_cast<uint16_t>(tm.tm_min);
  // A leap second (tm_sec 60) is shown as 59. Milliseconds are truncated, so 999999999 ns gives
  // 999.
  t.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  t.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
  return t;
}

}  // namespace

SystemTime LocalTimeOf(int64_t unix_seconds, uint32_t nanoseconds) {
  time_t secs = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  ::localtime_r(&secs, &tm);
  return FromTm(tm, nanoseconds);
}

SystemTime GetLocalTime() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTimeOf(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

SystemTime GetSystemTimeUtc() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  ::gmtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<uint32_t>(ts.tv_nsec));
}

uint64_t QueryPerformanceCounter() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Counts nanoseconds from an unspecified start, so only differences between readings are
  // meaningful.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Matches the nanosecond unit of QueryPerformanceCounter, so ticks divided by it give seconds.
uint64_t QueryPerformanceFrequency() { return 1000000000ull; }

// The cast to 32 bits wraps the count every 4294967296 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(QueryPerformanceCounter() / 1000000ull); }

}  // namespace pvl::win
