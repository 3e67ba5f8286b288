// The size of a picture file, for callers that need no more of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Width and height of a picture file (BMP, JPEG, GIF, PNG, TIFF,
// and metafiles at their natural size); -1, -1 on any failure.
std::pair<int32_t, int32_t> LoadPictureFile(const std::string& fileName);
