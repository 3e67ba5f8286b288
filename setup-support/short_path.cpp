/*
 * Gives each path as its own short form; the buffer form rewrites a C string in place, cut to fit
 * the buffer.
 */
#include "setup-support/short_path.h"

#include <algorithm>
#include <cstring>

std::string ShortPathOf(const std::string& path) { return path; }

void ShortenPathInPlace(char* path, size_t size) {
  if (!path || size == 0) return;
  std::string shortForm = ShortPathOf(std::string(path, strnlen(path, size)));
  // One byte is kept for the NUL, so with size 4 at most three characters are copied back.
  size_t n = std::min(shortForm.size(), size - 1);
  std::memmove(path, shortForm.data(), n);
  path[n] = '\0';
}
