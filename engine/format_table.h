// The format numbers of the exported functions and the image object's
// internal format codes, one to one over 28 pairs (each code's row in
// image/image_format_table.cpp holds its number).
#pragma once

#include <cstdint>

// The internal code of a public number; 28 (none) outside the table.
int32_t InternalFormatFromPublic(int32_t publicFormat);
// The public number of an internal code; -1 outside the table.
int32_t PublicFormatFromInternal(int32_t internalFormat);
