/*
 * Fills an error entry's printf-style text with the caller's values and returns the resulting
 * string.
 */
#include "engine/engine_errors.h"

#include <cstdarg>

#include "common/number_text.h"

std::string FormatEngineText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  FormatStringV(text, format, args);
  va_end(args);
  return text;
}
