// Small records of window geometry that the registry and INI classes store
// as binary values. There is no window system here: callers hand these
// records in and get them back instead of a window.
#pragma once

#include <cstdint>

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const POINT&) const = default;
};

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const RECT&) const = default;
};

// A window's placement: the fields of the Windows record without its length.
struct WINDOWPLACEMENT {
  uint32_t flags = 0;
  uint32_t showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
  bool operator==(const WINDOWPLACEMENT&) const = default;
};
