// Short (8.3) path names. There are none on this system: the short form of
// a path is the path itself, whether or not it exists.
#pragma once

#include <cstddef>
#include <string>

std::string ShortPathOf(const std::string& path);

// Replaces the NUL-terminated path in `path` (a buffer of `size` bytes) by
// its short form, cut to size - 1 characters.
void ShortenPathInPlace(char* path, size_t size);
