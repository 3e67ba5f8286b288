// File times as the system's records carry them: FILETIME counts 100 ns
// intervals since 1601-01-01 UTC.
#pragma once

#include <cstdint>

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

namespace pvl::win {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeEpochOffsetSeconds = 11644473600LL;

inline uint64_t FileTimeTicks(const FILETIME& ft) {
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

inline FILETIME FileTimeFromTicks(uint64_t ticks) {
  return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// Unix seconds (and nanoseconds) to FILETIME; times before 1601 give 0.
inline FILETIME FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0) {
  int64_t since_1601 = seconds + kFileTimeEpochOffsetSeconds;
  if (since_1601 < 0) return FILETIME{};
  return FileTimeFromTicks(static_cast<uint64_t>(since_1601) * 10000000u + nanoseconds / 100);
}

// FILETIME to Unix seconds (the fraction of a second is dropped).
inline int64_t UnixFromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>(FileTimeTicks(ft) / 10000000u) - kFileTimeEpochOffsetSeconds;
}

}  // namespace pvl::win
