#include "platform/metadata/png_turn_chunks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/imaging/png_chunk_list.h"

namespace pvl::metadata {
namespace {

using pvl::imaging::FramePngChunk;
using pvl::imaging::PngChunkView;

constexpr uint8_t kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6;

struct PngHeader {
  uint8_t depth = 0;
  uint8_t colourType = 0;
};

std::optional<PngHeader> HeaderOf(const std::vector<PngChunkView>& chunks) {
  if (chunks.empty() || !chunks.front().Is("IHDR") || chunks.front().data.size() != 13) return std::nullopt;
  const auto* data = reinterpret_cast<const uint8_t*>(chunks.front().data.data());
  return PngHeader{data[8], data[9]};
}

// What the turn does to the picture's shape.
struct TurnShape {
  bool quarter = false;            // width and height exchanged
  bool verticalFlipsOnly = false;  // left and right stay where they were
};

TurnShape ShapeOf(PVLUprightSteps steps) {
  TurnShape shape{false, true};
  for (const int32_t step : {steps.first, steps.then}) {
    if (step == -1) continue;
    if (step == PVL_TURN_CLOCKWISE || step == PVL_TURN_COUNTERCLOCKWISE) shape.quarter = !shape.quarter;
    shape.verticalFlipsOnly = shape.verticalFlipsOnly && step == PVL_FLIP_VERTICAL;
  }
  return shape;
}

uint8_t Byte(std::string_view data, size_t at) { return static_cast<uint8_t>(data[at]); }
uint16_t Uint16(std::string_view data, size_t at) {
  return static_cast<uint16_t>(Byte(data, at) << 8 | Byte(data, at + 1));
}

// pHYs: x density, y density (four bytes each), unit.
std::optional<std::string> TurnedDensity(std::string_view data) {
  if (data.size() != 9) return std::nullopt;
  return std::string(data.substr(4, 4)).append(data.substr(0, 4)).append(data.substr(8));
}

// sCAL: unit, the width of a pixel as text, a zero byte, its height.
std::optional<std::string> TurnedScale(std::string_view data) {
  const size_t zero = data.find('\0', 1);
  if (data.empty() || zero == std::string_view::npos) return std::nullopt;
  return std::string(data.substr(0, 1)).append(data.substr(zero + 1)).append(1, '\0').append(data.substr(1, zero - 1));
}

// sBIT for the turned file's samples: each channel's significant bits,
// grey given to red, green and blue, at most the 8 bits a sample has; an
// alpha the source lacked (its transparency became one) holds 8.
std::optional<std::string> SignificantBits(std::string_view data, PngHeader source, PngHeader turned) {
  const size_t sizes[7] = {1, 0, 3, 3, 2, 0, 4};
  if (source.colourType > kRgba || data.size() != sizes[source.colourType] || data.empty()) return std::nullopt;
  const unsigned most = source.colourType == kPalette ? 8u : source.depth;
  for (const char bits : data)
    if (static_cast<uint8_t>(bits) == 0 || static_cast<uint8_t>(bits) > most) return std::nullopt;
  const bool grey = source.colourType == kGrey || source.colourType == kGreyAlpha;
  std::array<uint8_t, 4> bits{};
  for (size_t c = 0; c < 3; ++c) bits[c] = Byte(data, grey ? 0 : c);
  bits[3] = source.colourType == kGreyAlpha ? Byte(data, 1) : source.colourType == kRgba ? Byte(data, 3) : 8;
  for (uint8_t& b : bits) b = std::min<uint8_t>(b, 8);
  if (turned.colourType != kRgb && turned.colourType != kRgba) return std::nullopt;
  return std::string(bits.begin(), bits.begin() + (turned.colourType == kRgba ? 4 : 3));
}

// A sample of the source's depth as the decoder gives it at 8 bits: a
// 16-bit one keeps its high byte, a grey one of fewer bits is spread over
// the whole range. nullopt for a value the depth cannot hold.
std::optional<uint8_t> EightBit(uint16_t value, uint8_t depth) {
  if (depth == 16) return static_cast<uint8_t>(value >> 8);
  if (depth > 8 || depth == 0 || value >= (1u << depth)) return std::nullopt;
  return static_cast<uint8_t>(value * 255u / ((1u << depth) - 1));
}

// bKGD for the turned file: an RGB colour of 8-bit samples, from the
// source's palette index, grey level or colour.
std::optional<std::string> Background(std::string_view data, PngHeader source, PngHeader turned,
                                      std::string_view palette) {
  if (turned.colourType != kRgb && turned.colourType != kRgba) return std::nullopt;
  std::array<std::optional<uint8_t>, 3> rgb;
  if (source.colourType == kPalette) {
    if (data.size() != 1 || size_t{Byte(data, 0)} * 3 + 3 > palette.size()) return std::nullopt;
    for (size_t c = 0; c < 3; ++c) rgb[c] = Byte(palette, size_t{Byte(data, 0)} * 3 + c);
  } else if (source.colourType == kGrey || source.colourType == kGreyAlpha) {
    if (data.size() != 2) return std::nullopt;
    rgb.fill(EightBit(Uint16(data, 0), source.depth));
  } else {
    if (data.size() != 6 || source.depth < 8) return std::nullopt;
    for (size_t c = 0; c < 3; ++c) rgb[c] = EightBit(Uint16(data, c * 2), source.depth);
  }
  std::string out;
  for (const auto& sample : rgb) {
    if (!sample) return std::nullopt;
    out += '\0';
    out += static_cast<char>(*sample);
  }
  return out;
}

// Chunks the format marks as not safe to copy whose meaning does not
// depend on the image data's arrangement or samples.
bool KeptThoughUnsafe(std::string_view type) {
  for (std::string_view kept : {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "sPLT"})
    if (type == kept) return true;
  return false;
}

bool IsAnimation(std::string_view type) { return type == "acTL" || type == "fcTL" || type == "fdAT"; }

struct Carry {
  PngHeader source, turned;
  TurnShape shape;
  std::string_view palette;
  std::set<std::string>& leftOut;

  // The chunk as the turned file holds it; empty when it is left out.
  std::string Of(const PngChunkView& chunk) const {
    if (!chunk.Ancillary() || !chunk.CheckSumHolds()) return {};
    const std::string_view type = chunk.type;
    std::optional<std::string> data;
    if (type == "tIME" || type == "tRNS" || type == "hIST") return {};
    if (type == "pHYs" || type == "sCAL") {
      if (!shape.quarter) return std::string(chunk.whole);
      data = type == "pHYs" ? TurnedDensity(chunk.data) : TurnedScale(chunk.data);
    } else if (type == "sBIT") {
      data = SignificantBits(chunk.data, source, turned);
    } else if (type == "bKGD") {
      data = Background(chunk.data, source, turned, palette);
    } else if (type == "pCAL") {
      // It maps the stored samples to what they measure: only samples kept
      // as they are keep their meaning.
      if (source.depth == 8 && source.colourType != kPalette) return std::string(chunk.whole);
    } else if (type == "oFFs") {
      if (!shape.quarter) return std::string(chunk.whole);
      leftOut.insert("image offset (oFFs)");
    } else if (type == "sTER") {
      if (shape.verticalFlipsOnly) return std::string(chunk.whole);
      leftOut.insert("stereo layout (sTER)");
    } else if (IsAnimation(type)) {
      leftOut.insert("animation frames (APNG)");
    } else if (chunk.SafeToCopy() || KeptThoughUnsafe(type)) {
      return std::string(chunk.whole);
    } else {
      leftOut.insert("chunk " + std::string(type) + " (not safe to copy)");
    }
    return data ? FramePngChunk(type, *data) : std::string();
  }
};

}  // namespace

std::optional<std::string> WithSourcePngChunks(std::string_view source, std::string_view turned,
                                               PVLUprightSteps steps, std::set<std::string>& leftOut) {
  const auto from = pvl::imaging::ListPngChunks(source);
  const auto into = pvl::imaging::ListPngChunks(turned);
  if (!from || !into) return std::nullopt;
  const auto sourceHeader = HeaderOf(*from), turnedHeader = HeaderOf(*into);
  if (!sourceHeader || !turnedHeader) return std::nullopt;
  std::string_view palette;
  for (const PngChunkView& chunk : *from)
    if (chunk.Is("PLTE")) palette = chunk.data;
  const Carry carry{*sourceHeader, *turnedHeader, ShapeOf(steps), palette, leftOut};

  // The source's chunks from before its image data go right after the
  // header, those from after it right before the end.
  std::string before, after;
  bool past = false;
  for (const PngChunkView& chunk : *from) {
    past = past || chunk.Is("IDAT");
    (past ? after : before) += carry.Of(chunk);
  }
  std::string out(pvl::imaging::kPngSignature);
  out.reserve(turned.size() + before.size() + after.size());
  for (const PngChunkView& chunk : *into) {
    if (chunk.Is("IEND")) out += after;
    out += chunk.whole;
    if (chunk.Is("IHDR")) out += before;
  }
  return out;
}

}  // namespace pvl::metadata
