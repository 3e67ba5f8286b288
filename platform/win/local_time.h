// Wall-clock time with milliseconds and a monotonic counter for timings.
#pragma once

#include <cstdint>

namespace pvl::win {

// Calendar fields as the system's log lines and file stamps use them.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;        // 1-12
  uint16_t day_of_week = 0;  // 0 = Sunday
  uint16_t day = 0;          // 1-31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

SystemTime GetLocalTime();
SystemTime GetSystemTimeUtc();

// Seconds since the Unix epoch plus nanoseconds as local calendar fields.
SystemTime LocalTimeOf(int64_t unix_seconds, uint32_t nanoseconds = 0);

// A monotonic counter (nanoseconds) and its frequency (ticks per second).
uint64_t QueryPerformanceCounter();
uint64_t QueryPerformanceFrequency();

// Milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t GetTickCount();

}  // namespace pvl::win
