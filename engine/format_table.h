// What the exported functions read of the image format table
// (image/image_format_table.cpp): their format numbers, one to one with the
// internal format codes over 28 pairs, and which formats hold metadata.
#pragma once

#include <cstdint>

// The internal code of a public number; 28 (none) outside the table.
int32_t InternalFormatFromPublic(int32_t publicFormat);
// The public number of an internal code; -1 outside the table.
int32_t PublicFormatFromInternal(int32_t internalFormat);
// Whether files of an internal code hold EXIF and IPTC (JPEG, TIFF, PNG, PSD).
bool FormatHoldsMetadata(int32_t internalFormat);
