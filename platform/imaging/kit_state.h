// What the kit keeps per thread between calls: settings for the next reads
// and the metadata carried from a file read to the next write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pvl::imaging {

// One JPEG APPn or COM marker: its code (0xE0..0xEF, 0xFE) and payload.
struct JpegMarker {
  int32_t code = 0;
  std::vector<uint8_t> data;
};

// One PNG text entry (tEXt/zTXt/iTXt key and text). An international text
// (iTXt) holds UTF-8 and may name its language and a translated keyword;
// the others hold Latin-1.
struct PngText {
  std::string key;
  std::string text;
  bool international = false;
  bool compressed = false;
  std::string language;
  std::string translatedKey;
};

struct ThreadState {
  bool initialized = false;
  // DCT scaling of the next JPEG reads: scale numerator / denominator.
  int32_t jpegScaleNum = 1;
  int32_t jpegScaleDenom = 1;
  // Markers of the last JPEG whose markers were read, and the ones the next
  // JPEG write adds.
  std::vector<JpegMarker> jpegInputMarkers;
  std::vector<JpegMarker> jpegOutputMarkers;
  // COM texts the next JPEG write adds.
  std::vector<std::string> jpegOutputText;
  // PNG texts of the last PNG read and the ones the next PNG write adds.
  std::vector<PngText> pngInputText;
  std::vector<PngText> pngOutputText;
};

// The calling thread's state.
ThreadState& State();

}  // namespace pvl::imaging
